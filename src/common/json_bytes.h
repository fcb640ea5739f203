#pragma once

#include <cstdint>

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

}  // namespace nimbrel
