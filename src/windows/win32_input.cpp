#include "windows/win32_input.h"

#include <windows.h>

#include <chrono>
#include <thread>

namespace nimbrel::windows_desktop {
namespace {

using namespace std::chrono_literals;

constexpr auto kLongestKeyWait = 1000ms;
constexpr auto kKeyPoll = 10ms;

bool any_modifier_down() {
    for (const int key : {VK_MENU, VK_CONTROL, VK_SHIFT, VK_LWIN, VK_RWIN}) {
        if (::GetAsyncKeyState(key) & 0x8000) return true;
    }
    return false;
}

INPUT key_event(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

}  // namespace

WindowHandle Win32Input::foreground_window() {
    return reinterpret_cast<WindowHandle>(::GetForegroundWindow());
}

void bring_to_front(HWND window) {
    if (window == nullptr || !::IsWindow(window)) return;
    if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
    const DWORD own = ::GetCurrentThreadId();
    const DWORD front = ::GetWindowThreadProcessId(::GetForegroundWindow(), nullptr);
    const bool attached = front != 0 && front != own && ::AttachThreadInput(own, front, TRUE);
    ::SetForegroundWindow(window);
    ::BringWindowToTop(window);
    if (attached) ::AttachThreadInput(own, front, FALSE);
}

void Win32Input::activate_window(WindowHandle handle) {
    bring_to_front(reinterpret_cast<HWND>(handle));
}

std::expected<void, std::string> Win32Input::send_paste_keys() {
    const auto deadline = std::chrono::steady_clock::now() + kLongestKeyWait;
    while (any_modifier_down() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kKeyPoll);
    INPUT keys[] = {key_event(VK_CONTROL, false), key_event('V', false), key_event('V', true),
                    key_event(VK_CONTROL, true)};
    return paste_keys_taken(::SendInput(static_cast<UINT>(std::size(keys)), keys, sizeof(INPUT)));
}

}  // namespace nimbrel::windows_desktop
