#include <windows.h>

#include "common/unicode.h"
#include "platform/thread_name.h"

namespace nimbrel {

void name_this_thread(std::string_view name) {
    // Shown by debuggers and crash reports. Looked up at run time: Windows 10 before 1607 has
    // no SetThreadDescription, and the headers may not declare it.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_description = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set_description == nullptr) return;
    const std::u16string wide = utf8_to_utf16(name);
    (void)set_description(::GetCurrentThread(), reinterpret_cast<PCWSTR>(wide.c_str()));
}

}  // namespace nimbrel
