#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

// Compact JSON output with the escapes the program's files use: \" \\ \b \f \n \r \t, other
// control characters as \u00xx, everything else (the slash and non-ASCII included) raw.
// Writing a string asks for room for its worst case a slice at a time, up to this much beyond
// what it finally writes: a buffer reserved with this headroom is never reallocated.
inline constexpr std::size_t kJsonStringHeadroom = 6 * 1024 + 32;

void append_json_string(std::string& out, std::string_view text);
void append_json_string_or_null(std::string& out, std::optional<std::string_view> text);
void append_json_int(std::string& out, std::int64_t value);
void append_json_int_or_null(std::string& out, const std::optional<std::int64_t>& value);
void append_json_bool(std::string& out, bool value);

}  // namespace nimbrel
