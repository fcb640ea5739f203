/*
 * Turns clipboard bytes into UTF-8 that ends before the first NUL. HTML is first sorted by its
 * byte order mark, and UTF-16 is assembled unit by unit before conversion.
 */
#include "clipboard/text_bodies.h"

#include "common/unicode.h"

namespace nimbrel {
namespace {

std::string_view up_to_nul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

std::string utf16_body_to_utf8(std::string_view bytes, bool big_endian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        // The bytes 41 00 make 0x0041 in little-endian order and 0x4100 in big-endian order.
        const auto unit =
            static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
        if (unit == 0) break;
        units += unit;
    }
    std::string text = utf16_to_utf8_lossy(units);
    // Five bytes hold two whole units: with both collected, the fifth byte is a broken end and
    // gets the mark; with fewer, a NUL ended the text earlier.
    const bool cut_at_nul = units.size() < bytes.size() / 2;
    if (bytes.size() % 2 != 0 && !cut_at_nul) text += "\uFFFD";
    return text;
}

}  // namespace

std::string text_from_utf8_body(std::string_view body) {
    return utf8_lossy(up_to_nul(body));
}

std::string html_from_body(std::string_view body) {
    if (body.starts_with("\xFF\xFE")) return utf16_body_to_utf8(body.substr(2), false);
    if (body.starts_with("\xFE\xFF")) return utf16_body_to_utf8(body.substr(2), true);
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    return utf8_lossy(up_to_nul(body));
}

}  // namespace nimbrel
