// The hotkey a user types: lines are the modifiers, the last line the key. What validates
// also resolves to a registration.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "hotkeys/shortcut.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nimbrel;
    std::vector<std::string> parts{""};
    for (const char c : fuzz::as_text(data, size)) {
        if (c == '\n') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    const std::string key = parts.back();
    parts.pop_back();
    const auto spec = validate_hotkey(parts, key);
    if (spec) fuzz::require(resolve_hotkey(*spec).has_value(), "a valid hotkey resolves");
    (void)resolve_hotkey(HotkeySpec{parts, key});
    return 0;
}
