#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace nimbrel {

// Decodes standard base64: the RFC 4648 alphabet, padded with "=" to a multiple of four
// characters. Nothing else is accepted (no spaces or line breaks, no URL-safe letters, no
// missing or misplaced padding, no set bits after the last whole byte), so a corrupted upload
// is caught here rather than installed as garbage. The error describes the fault for the user.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace nimbrel
