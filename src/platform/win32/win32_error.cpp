/*
 * Turns a Windows error code into UTF-8 text, falling back to the bare number.
 */
#include "platform/win32/win32_error.h"

#include <string_view>

#include "common/unicode.h"

namespace nimbrel {

std::string win32_error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, hence the cast of its address and the LocalFree below.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return "Windows error " + std::to_string(code);
    std::u16string_view text(reinterpret_cast<const char16_t*>(buffer), length);
    // "Access is denied.\r\n" becomes "Access is denied"; the full stop goes too.
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u'.'))
        text.remove_suffix(1);
    std::string utf8 = utf16_to_utf8_lossy(text);
    ::LocalFree(buffer);
    return utf8;
}

}  // namespace nimbrel
