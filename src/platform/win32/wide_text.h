#pragma once

#include <string>
#include <string_view>

#include "common/unicode.h"

namespace nimbrel {

// UTF-8 to the UTF-16 of Windows' wide calls, and back; never through the ANSI code page.
inline std::wstring wide(std::string_view text) {
    const std::u16string units = utf8_to_utf16(text);
    return std::wstring(units.begin(), units.end());
}

inline std::string narrow(std::wstring_view text) {
    return utf16_to_utf8_lossy(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

}  // namespace nimbrel
