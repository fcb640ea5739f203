/*
 * Both forms run through one loop over the decoded code points; they differ in the highest code
 * copied as a single byte and in whether a bare line feed gains a carriage return.
 */
#include "linux/legacy_text.h"

#include <cstdio>

#include "common/unicode.h"

namespace nimbrel::linux_desktop {
namespace {

std::string in_set(std::string_view utf8, char32_t last_in_set, bool crlf) {
    std::string out;
    out.reserve(utf8.size());
    char32_t before = 0;
    for (const char32_t code : utf8_to_utf32(utf8)) {
        // `before` keeps a CR LF already there from becoming CR CR LF.
        if (crlf && code == U'\n' && before != U'\r') out += '\r';
        before = code;
        if (code <= last_in_set) {
            out += static_cast<char>(code);
            continue;
        }
        // Room for the longest escape: \U0001f600 is 10 characters plus the terminator.
        char escape[12];
        const auto value = static_cast<unsigned>(code);
        if (code <= 0xFFFF) {
            std::snprintf(escape, sizeof escape, "\\u%04x", value);
        } else {
            std::snprintf(escape, sizeof escape, "\\U%08x", value);
        }
        out += escape;
    }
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
