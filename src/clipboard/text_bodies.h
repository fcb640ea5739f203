#pragma once

// Text as other programs hand it over on the X clipboard, made into the UTF-8 text the
// history keeps.

#include <string>
#include <string_view>

namespace nimbrel {

// A UTF-8 text body ("UTF8_STRING", "text/plain;charset=utf-8"): the text up to the first
// NUL, ill-formed bytes replaced by U+FFFD.
std::string text_from_utf8_body(std::string_view body);

// A "text/html" body. A byte order mark tells UTF-16 (either byte order; a trailing odd byte
// becomes U+FFFD) or UTF-8 (the mark is dropped); without one the body is UTF-8. Either way
// the markup ends at the first NUL character (some senders end it with one) and ill-formed
// sequences become U+FFFD; nothing else is changed.
std::string html_from_body(std::string_view body);

}  // namespace nimbrel
