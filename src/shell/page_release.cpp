/*
 * Reads a delay in whole seconds from the environment and uses 180 for a missing, malformed or
 * out-of-range value.
 */
#include "shell/page_release.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace nimbrel {

std::chrono::seconds page_release_delay() {
    constexpr std::chrono::seconds kDefault{180};
    const char* text = std::getenv("NIMBREL_PAGE_RELEASE_SECONDS");
    if (text == nullptr || text[0] == '\0') return kDefault;
    std::int64_t seconds = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, seconds);
    // "90s" parses as 90 but stops before the "s", so it gets the default.
    if (error != std::errc() || stop != end || seconds < 0 || seconds > 86'400) return kDefault;
    return std::chrono::seconds(seconds);
}

}  // namespace nimbrel
