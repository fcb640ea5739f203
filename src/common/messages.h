#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace nimbrel {

// The program's messages in the six interface languages. Each message has a stable code; the
// program writes it in one fixed form (Chinese, or English for the X and command-line words),
// which callers may match, and the catalogue renders it in the language the user chose.

// The message as code and values beside its text, for a page that renders it itself:
// {"text": ..., "code": ..., "params": {name: value}}, where a value that is itself a message
// (the reason inside "无法打开剪贴板：…") is described the same way. A text the catalogue does
// not know comes back as {"text": ...} alone.
nlohmann::json describe_message(std::string_view text);

// describe_message as JSON text; bytes that are not UTF-8 (a system's words about a path)
// become U+FFFD.
std::string message_json(std::string_view text);

// The text in `language` ("zh-CN", "en", "pt", "es", "de", "fr"; English for any other code);
// a text the catalogue does not know comes back as it is.
std::string message_in(std::string_view text, std::string_view language);

// The catalogue's own text for `code` in `language`, for words the program shows without
// producing them first (the tray's menu). Empty for an unknown code.
std::string catalogue_text(std::string_view code, std::string_view language);

}  // namespace nimbrel
