// A window with a text box that takes the keyboard focus, presses the keys named on the
// command line as a user would (SendInput) and prints what the box then holds, in UTF-8, once
// something arrived (exit 0) or after ten seconds (exit 1).
//   nimbrel_paste_target alt+1
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win32/wide_text.h"

namespace {

void press_alt_and(WORD key) {
    INPUT keys[4] = {};
    const WORD codes[] = {VK_MENU, key, key, VK_MENU};
    for (int i = 0; i < 4; ++i) {
        keys[i].type = INPUT_KEYBOARD;
        keys[i].ki.wVk = codes[i];
        keys[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
    }
    ::SendInput(4, keys, sizeof(INPUT));
}

// Lets the window handle its messages for `milliseconds`.
void pump(DWORD milliseconds) {
    const ULONGLONG end = ::GetTickCount64() + milliseconds;
    while (::GetTickCount64() < end) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::Sleep(10);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 || std::wstring(argv[1]).size() != 5) return 2;
    HWND window =
        ::CreateWindowExW(0, L"EDIT", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE | ES_MULTILINE, 10, 10,
                          400, 200, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) return 2;
    ::SetForegroundWindow(window);
    ::SetFocus(window);
    pump(500);
    press_alt_and(static_cast<WORD>(::towupper(argv[1][4])));
    for (int waited = 0; waited < 100; ++waited) {
        pump(100);
        const int length = ::GetWindowTextLengthW(window);
        if (length > 0) {
            std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
            text.resize(
                static_cast<std::size_t>(::GetWindowTextW(window, text.data(), length + 1)));
            std::fputs(nimbrel::narrow(text).c_str(), stdout);
            return 0;
        }
    }
    return 1;
}
