#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nimbrel {

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

// Replaces every ill-formed sequence with U+FFFD, one replacement per maximal ill-formed
// subpart (the Unicode recommended practice).
std::string utf8_lossy(std::string_view bytes);

// UTF-8 to UTF-16 (host order code units). Ill-formed bytes become U+FFFD exactly as in
// utf8_lossy, so the result is always well-formed.
std::u16string utf8_to_utf16(std::string_view text);

// UTF-8 to code points, ill-formed bytes as U+FFFD exactly as in utf8_lossy.
std::u32string utf8_to_utf32(std::string_view text);

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD, one per code unit.
std::string utf16_to_utf8_lossy(std::u16string_view text);

// Unicode White_Space property.
bool is_white_space(char32_t code_point);

// Removes White_Space characters from both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);

bool contains_white_space(std::string_view text);

bool is_blank(std::string_view text);  // empty or only White_Space

// Full Unicode lower-case mapping of valid UTF-8 text, root locale, including the
// context-dependent final sigma. Pure ASCII takes a fast path.
std::string to_lower(std::string_view text);

// Byte length of the first `count` Unicode scalar values of valid UTF-8 text (the whole
// text when it has fewer).
std::size_t prefix_bytes_of_scalars(std::string_view text, std::size_t count);

}  // namespace nimbrel
