#pragma once

// What every fuzz target shares: the input as text, and a check that stops the run with a
// message (libFuzzer keeps the input that caused it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace nimbrel::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace nimbrel::fuzz
