#include "linux/legacy_text.h"

#include <cstdint>
#include <cstdio>

#include "common/unicode.h"

namespace nimbrel::linux_desktop {
namespace {

// Calls `each` with every code point of valid UTF-8 `text`.
template <typename Each>
void for_each_code_point(std::string_view text, Each each) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t next = 1; next < length; ++next)
            code = (code << 6) | (static_cast<unsigned char>(text[at + next]) & 0x3F);
        each(code);
        at += length;
    }
}

std::string in_set(std::string_view utf8, char32_t last_in_set, bool crlf) {
    const std::string valid = utf8_lossy(utf8);
    std::string out;
    out.reserve(valid.size());
    char32_t before = 0;
    for_each_code_point(valid, [&](char32_t code) {
        if (crlf && code == U'\n' && before != U'\r') out += '\r';
        before = code;
        if (code <= last_in_set) {
            out += static_cast<char>(code);
            return;
        }
        char escape[12];
        if (code <= 0xFFFF) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
        } else {
            std::snprintf(escape, sizeof escape, "\\U%08x", static_cast<unsigned>(code));
        }
        out += escape;
    });
    return out;
}

}  // namespace

std::string latin1_text(std::string_view utf8) {
    return in_set(utf8, 0xFF, false);
}

std::string ascii_plain_text(std::string_view utf8) {
    return in_set(utf8, 0x7F, true);
}

}  // namespace nimbrel::linux_desktop
