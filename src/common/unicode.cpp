#include "common/unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace nimbrel {
namespace {

// What a lead byte >= 0x80 promises: how many continuation bytes follow, and the range the
// first of them must be in (narrower after E0, ED, F0 and F4, which rules out overlong forms,
// surrogates and values beyond U+10FFFF). need == 0: the byte cannot start a sequence.
struct LeadByte {
    std::size_t need;
    unsigned low, high;
};

inline LeadByte lead_byte(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
    if (lead >= 0xE0 && lead <= 0xEF) {
        return {2, lead == 0xE0 ? 0xA0u : 0x80u, lead == 0xED ? 0x9Fu : 0xBFu};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return {3, lead == 0xF0 ? 0x90u : 0x80u, lead == 0xF4 ? 0x8Fu : 0xBFu};
    }
    return {0, 0, 0};
}

inline bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed sequence starting at bytes[i], or 0 when the sequence is
// ill-formed; on failure `bad` receives the length of the maximal ill-formed subpart (>= 1).
inline std::size_t sequence_length(std::string_view bytes, std::size_t i, std::size_t& bad) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + i;
    const std::size_t available = bytes.size() - i;
    bad = 1;
    if (p[0] < 0x80) return 1;
    const LeadByte lead = lead_byte(p[0]);
    if (lead.need == 0) return 0;
    if (available > lead.need && p[1] >= lead.low && p[1] <= lead.high &&
        (lead.need < 2 || is_continuation(p[2])) && (lead.need < 3 || is_continuation(p[3]))) {
        return lead.need + 1;
    }
    // Ill-formed: the lead and every byte that still fitted belong to one replacement.
    if (available < 2 || p[1] < lead.low || p[1] > lead.high) return 0;
    bad = 2;
    if (lead.need >= 2 && available >= 3 && is_continuation(p[2])) bad = 3;
    return 0;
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

// How many bytes from `from` on are ASCII: eight at a time while they are.
std::size_t ascii_run_end(std::string_view text, std::size_t from) {
    std::size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        __builtin_memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ULL) break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
    return i;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Appends `ascii` lower-cased. Through plain pointers, so that the loop vectorises.
void append_ascii_lower(std::string& out, std::string_view ascii) {
    const std::size_t at = out.size();
    out.resize_and_overwrite(at + ascii.size(), [&](char* data, std::size_t size) {
        const char* in = ascii.data();
        char* to = data + at;
        for (std::size_t k = 0; k < ascii.size(); ++k) {
            const char c = in[k];
            to[k] = static_cast<char>(c + ((c >= 'A' && c <= 'Z') ? ('a' - 'A') : 0));
        }
        return size;
    });
}

// The Unicode data the program needs, generated from ICU (tools/unicode/generate.sh): the
// program carries these few kilobytes instead of linking ICU, and lower-cases alike on every
// platform.
struct CodePointRange {
    char32_t first, last;
};
struct LowerCaseRun {
    char32_t first, last;
    int delta, stride;
};
struct LowerCaseExpansion {
    char32_t code_point;
    char32_t lower[3];
    std::size_t length;
};
#include "common/unicode_tables.inc"

template <typename Entry, std::size_t N>
const Entry* entry_at_or_before(const Entry (&table)[N], char32_t c) {
    const Entry* after =
        std::upper_bound(std::begin(table), std::end(table), c,
                         [](char32_t value, const Entry& entry) { return value < entry.first; });
    return after == std::begin(table) ? nullptr : after - 1;
}

template <std::size_t N>
bool in_ranges(const CodePointRange (&ranges)[N], char32_t c) {
    const CodePointRange* range = entry_at_or_before(ranges, c);
    return range != nullptr && c <= range->last;
}

char32_t simple_lower(char32_t c) {
    const LowerCaseRun* run = entry_at_or_before(kLowerCaseRuns, c);
    if (run == nullptr || c > run->last || (c - run->first) % static_cast<char32_t>(run->stride))
        return c;
    return static_cast<char32_t>(static_cast<std::int64_t>(c) + run->delta);
}

const LowerCaseExpansion* lower_case_expansion(char32_t c) {
    const auto* found =
        std::find_if(std::begin(kLowerCaseExpansions), std::end(kLowerCaseExpansions),
                     [c](const LowerCaseExpansion& e) { return e.code_point == c; });
    return found == std::end(kLowerCaseExpansions) ? nullptr : found;
}

constexpr char32_t kCapitalSigma = 0x03A3;

// Whether the first character that is not case-ignorable before `end` (after `i`) is a cased
// letter: a capital sigma lower-cases to the final form with one before and none after.
bool cased_letter_before(std::string_view text, std::size_t end) {
    while (end > 0) {
        const Decoded previous = decode_previous(text, end);
        if (!in_ranges(kCaseIgnorable, previous.code_point))
            return in_ranges(kCased, previous.code_point);
        end -= previous.length;
    }
    return false;
}

bool cased_letter_after(std::string_view text, std::size_t i) {
    while (i < text.size()) {
        const Decoded next = decode_next(text, i);
        if (!in_ranges(kCaseIgnorable, next.code_point)) return in_ranges(kCased, next.code_point);
        i += next.length;
    }
    return false;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Most text is mostly ASCII: skip it sixteen bytes at a time.
        while (i + 16 <= bytes.size()) {
            std::uint64_t a, b;
            __builtin_memcpy(&a, bytes.data() + i, 8);
            __builtin_memcpy(&b, bytes.data() + i + 8, 8);
            if ((a | b) & 0x8080808080808080ULL) break;
            i += 16;
        }
        // Then one character at a time until the next ASCII run or the end.
        while (i < bytes.size()) {
            std::size_t bad = 0;
            const std::size_t length = sequence_length(bytes, i, bad);
            if (length == 0) return false;
            i += length;
            if (length == 1 && i + 16 <= bytes.size() &&
                static_cast<unsigned char>(bytes[i]) < 0x80) {
                break;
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

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Decoded next = decode_next(text, i);
        i += next.length;
        if (next.code_point < 0x10000) {
            out += static_cast<char16_t>(next.code_point);
        } else {
            const char32_t offset = next.code_point - 0x10000;
            out += static_cast<char16_t>(0xD800 + (offset >> 10));
            out += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        }
    }
    return out;
}

std::u32string utf8_to_utf32(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Decoded next = decode_next(text, i);
        i += next.length;
        out += next.code_point;
    }
    return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto put = [&out](char32_t c) { append_utf8(out, c); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            put(0x10000 + ((unit - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            put(0xFFFD);
        } else {
            put(unit);
        }
    }
    return out;
}

bool is_white_space(char32_t code_point) {
    return in_ranges(kWhiteSpace, code_point);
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
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Runs of ASCII, most of most texts, in one plain loop the compiler vectorises.
        if (const std::size_t ascii_end = ascii_run_end(text, i); ascii_end > i) {
            append_ascii_lower(out, text.substr(i, ascii_end - i));
            i = ascii_end;
            continue;
        }
        std::size_t bad = 0;
        const std::size_t length = sequence_length(text, i, bad);
        if (length == 0) {  // ill-formed bytes pass through unchanged
            out.append(text.substr(i, bad));
            i += bad;
            continue;
        }
        const char32_t c = decode_at(text, i, length);
        if (c == kCapitalSigma) {
            const bool final =
                cased_letter_before(text, i) && !cased_letter_after(text, i + length);
            append_utf8(out, final ? 0x03C2 : 0x03C3);
        } else if (const LowerCaseExpansion* expansion = lower_case_expansion(c)) {
            for (std::size_t k = 0; k < expansion->length; ++k)
                append_utf8(out, expansion->lower[k]);
        } else {
            append_utf8(out, simple_lower(c));
        }
        i += length;
    }
    return out;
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
        // The flags sit at bit 7 of each byte: shifted down and multiplied, their count
        // gathers in the top byte (no popcount instruction in the baseline x86-64 set).
        const auto scalars =
            8 - static_cast<std::size_t>(((continuation >> 7) * 0x0101010101010101ULL) >> 56);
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
