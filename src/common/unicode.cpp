#include "common/unicode.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <memory>

namespace nimbrel {
namespace {

// Length of the well-formed sequence starting at bytes[i], or 0 when the sequence is
// ill-formed; on failure `bad` receives the length of the maximal ill-formed subpart (>= 1).
std::size_t sequence_length(std::string_view bytes, std::size_t i, std::size_t& bad) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = b(i);
    bad = 1;
    if (lead < 0x80) return 1;
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= bytes.size()) return 0;
        const unsigned char c = b(i + k);
        const bool ok = (k == 1) ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
        if (!ok) return 0;
        bad = k + 1;
    }
    bad = 1;
    return need + 1;
}

char32_t decode_at(std::string_view text, std::size_t i, std::size_t length) {
    const auto b = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(text[k]));
    };
    switch (length) {
        case 1:
            return b(i);
        case 2:
            return ((b(i) & 0x1F) << 6) | (b(i + 1) & 0x3F);
        case 3:
            return ((b(i) & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
        default:
            return ((b(i) & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) |
                   (b(i + 3) & 0x3F);
    }
}

// The code point at text[i] and its length; an ill-formed sequence reads as U+FFFD.
struct Decoded {
    char32_t code_point;
    std::size_t length;
};

Decoded decode_next(std::string_view text, std::size_t i) {
    std::size_t bad = 0;
    const std::size_t length = sequence_length(text, i, bad);
    if (length == 0) return {0xFFFD, bad};
    return {decode_at(text, i, length), length};
}

// The code point that ends just before text[end] (end > 0), or U+FFFD with length 1 when
// the bytes there are ill-formed.
Decoded decode_previous(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    const Decoded decoded = decode_next(text, start);
    if (start + decoded.length != end || decoded.code_point == 0xFFFD) return {0xFFFD, 1};
    return decoded;
}

bool is_ascii(std::string_view text) {
    std::uint64_t acc = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        __builtin_memcpy(&word, text.data() + i, 8);
        acc |= word;
    }
    for (; i < text.size(); ++i)
        acc |= static_cast<unsigned char>(text[i]);
    return (acc & 0x8080808080808080ULL) == 0;
}

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = p + bytes.size();
    const auto is_continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    while (p < end) {
        // Most text is mostly ASCII: skip it sixteen bytes at a time.
        while (end - p >= 16) {
            std::uint64_t a, b;
            __builtin_memcpy(&a, p, 8);
            __builtin_memcpy(&b, p + 8, 8);
            if ((a | b) & 0x8080808080808080ULL) break;
            p += 16;
        }
        // Then one character at a time until the next ASCII run or the end.
        while (p < end) {
            const unsigned char c = *p;
            if (c < 0x80) {
                ++p;
                if (end - p >= 16 && *p < 0x80) break;
                continue;
            }
            if (c < 0xC2) return false;
            if (c < 0xE0) {
                if (end - p < 2 || !is_continuation(p[1])) return false;
                p += 2;
            } else if (c < 0xF0) {
                if (end - p < 3 || !is_continuation(p[1]) || !is_continuation(p[2])) return false;
                if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F)) return false;
                p += 3;
            } else if (c < 0xF5) {
                if (end - p < 4 || !is_continuation(p[1]) || !is_continuation(p[2]) ||
                    !is_continuation(p[3])) {
                    return false;
                }
                if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F)) return false;
                p += 4;
            } else {
                return false;
            }
        }
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        const std::size_t length = sequence_length(bytes, i, bad);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

bool is_white_space(char32_t code_point) {
    return u_isUWhiteSpace(static_cast<UChar32>(code_point)) != 0;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Decoded next = decode_next(text, begin);
        if (!is_white_space(next.code_point)) break;
        begin += next.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const Decoded previous = decode_previous(text, end);
        if (!is_white_space(previous.code_point)) break;
        end -= previous.length;
    }
    return text.substr(begin, end - begin);
}

bool contains_white_space(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Decoded next = decode_next(text, i);
        if (is_white_space(next.code_point)) return true;
        i += next.length;
    }
    return false;
}

bool is_blank(std::string_view text) {
    return trim_white_space(text).empty();
}

std::string to_lower(std::string_view text) {
    std::string out(text.size(), '\0');
    if (is_ascii(text)) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
        }
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
    if (U_FAILURE(status)) return std::string(text);
    // Lower-casing can grow text (e.g. U+0130 takes three bytes): retry with the exact size.
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        const int32_t length =
            ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                 text.data(), static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status)) return std::string(text);
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::string(text);
}

std::size_t prefix_bytes_of_scalars(std::string_view text, std::size_t count) {
    if (text.size() <= count) return text.size();  // never more scalars than bytes
    // Whole words first: a word holds 8 minus its continuation bytes (10xxxxxx) scalars.
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    std::size_t i = 0;
    std::size_t seen = 0;
    while (i + 8 <= text.size()) {
        std::uint64_t word;
        __builtin_memcpy(&word, text.data() + i, 8);
        const std::uint64_t continuation = word & ~(word << 1) & kHigh;
        const auto scalars = 8 - static_cast<std::size_t>(__builtin_popcountll(continuation));
        if (seen + scalars > count) break;
        seen += scalars;
        i += 8;
    }
    for (; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == count) return i;
    }
    return text.size();
}

}  // namespace nimbrel
