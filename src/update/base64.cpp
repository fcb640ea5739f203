/*
 * Turns base64 text into bytes in two stages: the text is validated first, then decoded through a
 * lookup table built at compile time. Validation finds the first "=", checks the characters on
 * both sides of it, then the total length and the padding count. Decoding relies on those checks
 * and does no bounds or alphabet tests of its own. Empty text passes them all and gives an empty
 * string.
 */
#include "update/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace nimbrel {
namespace {

constexpr std::int8_t kNotInAlphabet = -1;

constexpr std::array<std::int8_t, 256> make_decode_table() {
    std::array<std::int8_t, 256> table{};
    table.fill(kNotInAlphabet);
    constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr std::array<std::int8_t, 256> kDecode = make_decode_table();

// Positions are counted from 1, in bytes of the text, as a user would count them.
std::string bad_character(std::size_t index, unsigned char character) {
    std::string text = "第 " + std::to_string(index + 1) + " 个字符 ";
    if (character > 0x20 && character < 0x7F) {
        text += "“";
        text += static_cast<char>(character);
        text += "”";
    } else {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        text += "0x";
        text += kDigits[character >> 4];
        text += kDigits[character & 0xF];
    }
    return text + " 不是 base64 字符";
}

// The character must already have passed the alphabet check: the -1 of any other would become a
// huge unsigned value and spoil the whole group.
unsigned sextet(std::string_view text, std::size_t index) {
    return static_cast<unsigned>(kDecode[static_cast<unsigned char>(text[index])]);
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
    // The data part ends at the first "="; everything before it must be in the alphabet.
    const std::size_t data_end = std::min(text.find('='), text.size());
    for (std::size_t i = 0; i < data_end; ++i) {
        const auto character = static_cast<unsigned char>(text[i]);
        if (kDecode[character] == kNotInAlphabet) {
            return std::unexpected(bad_character(i, character));
        }
    }
    for (std::size_t i = data_end; i < text.size(); ++i) {
        const auto character = static_cast<unsigned char>(text[i]);
        if (character == '=') continue;
        if (kDecode[character] == kNotInAlphabet) {
            return std::unexpected(bad_character(i, character));
        }
        // A valid letter here means data resumed after the first "=", so past this loop the tail
        // consists of "=" alone and its length is the padding count.
        return std::unexpected("填充错误：第 " + std::to_string(data_end + 1) +
                               " 个字符“=”之后还有数据");
    }
    if (text.size() % 4 != 0) {
        return std::unexpected("填充错误：长度 " + std::to_string(text.size()) + " 不是 4 的倍数");
    }
    const std::size_t padding = text.size() - data_end;
    if (padding > 2) {
        return std::unexpected("填充错误：末尾有 " + std::to_string(padding) + " 个“=”");
    }

    std::string bytes;
    // Three bytes per full group, plus at most two from a padded one.
    bytes.reserve(data_end / 4 * 3 + 2);
    std::size_t i = 0;
    for (; i + 4 <= data_end; i += 4) {
        // Four 6-bit values make 24 bits, split into three bytes: "TWFu" gives 19, 22, 5, 46,
        // which is 0x4D616E, or "Man".
        const unsigned group = sextet(text, i) << 18 | sextet(text, i + 1) << 12 |
                               sextet(text, i + 2) << 6 | sextet(text, i + 3);
        bytes += static_cast<char>(group >> 16);
        bytes += static_cast<char>(group >> 8 & 0xFF);
        bytes += static_cast<char>(group & 0xFF);
    }
    // With the length a multiple of four, two "=" leave exactly two characters: 12 bits, of which
    // the low 4 must be zero. "TQ==" gives 19 << 6 | 16 = 1232, and 1232 >> 4 = 77, "M".
    if (padding == 2) {
        const unsigned group = sextet(text, i) << 6 | sextet(text, i + 1);
        if ((group & 0xF) != 0) return std::unexpected(std::string("填充错误：末尾的多余位不为零"));
        bytes += static_cast<char>(group >> 4);
    } else if (padding == 1) {
        // Three characters carry 18 bits: two bytes and 2 spare bits.
        const unsigned group =
            sextet(text, i) << 12 | sextet(text, i + 1) << 6 | sextet(text, i + 2);
        if ((group & 0x3) != 0) return std::unexpected(std::string("填充错误：末尾的多余位不为零"));
        bytes += static_cast<char>(group >> 10);
        bytes += static_cast<char>(group >> 2 & 0xFF);
    }
    return bytes;
}

}  // namespace nimbrel
