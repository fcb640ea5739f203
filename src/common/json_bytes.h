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

inline bool is_json_special(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

#if defined(__SSE2__)
// Bit i is set when byte i of the sixteen at `p` is special.
inline std::uint32_t json_special_bits16(const char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i slash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, slash))));
}
#endif

// Scanning a string body a block at a time: the index of the first special byte among the
// kJsonBlock bytes at `p`, or kJsonBlock when there is none. Every x86-64 processor has SSE2;
// elsewhere eight bytes go through the word test above.
#if defined(__SSE2__)
inline constexpr std::size_t kJsonBlock = 16;
inline std::size_t first_json_special(const char* p) {
    const std::uint32_t bits = json_special_bits16(p);
    return bits == 0 ? kJsonBlock : static_cast<std::size_t>(__builtin_ctz(bits));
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

// Writing a string body a chunk at a time: bit i of the answer is set when byte i of the
// kJsonChunk bytes at `p` is special, every bit exact.
inline constexpr std::size_t kJsonChunk = 32;
inline std::uint64_t json_special_mask(const char* p) {
#if defined(__SSE2__)
    return json_special_bits16(p) | std::uint64_t{json_special_bits16(p + 16)} << 16;
#else
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < kJsonChunk; ++i)
        mask |= std::uint64_t{is_json_special(static_cast<unsigned char>(p[i]))} << i;
    return mask;
#endif
}

}  // namespace nimbrel
