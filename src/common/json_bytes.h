#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nimbrel {

// Flags (bit 7 of each byte) marking the bytes of a JSON string body that are not plain
// text: control characters, '"' and '\\'. Only the lowest flag is exact (the ones above it
// may be borrow artefacts), which is all a scan for the next special byte needs.
inline std::uint64_t json_special_flags(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t slash = word ^ (kOnes * '\\');
    return (((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) |
            ((slash - kOnes) & ~slash)) &
           kHigh;
}

// Scanning a string body a block at a time: the index of the first special byte among the
// kJsonBlock bytes at `p`, or kJsonBlock when there is none. Every x86-64 processor has SSE2;
// elsewhere eight bytes go through the word test above.
#if defined(__SSE2__)
inline constexpr std::size_t kJsonBlock = 16;
inline std::size_t first_json_special(const char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i slash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    const auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, slash))));
    return mask == 0 ? kJsonBlock : static_cast<std::size_t>(__builtin_ctz(mask));
}
#else
inline constexpr std::size_t kJsonBlock = 8;
inline std::size_t first_json_special(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    const std::uint64_t flags = json_special_flags(word);
    return flags == 0 ? kJsonBlock : static_cast<std::size_t>(__builtin_ctzll(flags) >> 3);
}
#endif

inline bool is_json_special(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

}  // namespace nimbrel
