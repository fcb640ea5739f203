// The settings file's reader, and the round trip of what it reads.
#include "fuzz_support.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nimbrel;
    const auto settings = parse_settings(fuzz::as_text(data, size));
    if (!settings) return 0;
    const auto again = parse_settings(serialise_settings(*settings));
    fuzz::require(again.has_value(), "written settings read back");
    fuzz::require(*again == *settings, "the settings read back the same");
    return 0;
}
