#include "windows/win32_hotkeys.h"

#include "platform/win32/win32_error.h"

namespace nimbrel::windows_desktop {
namespace {

// The wake-up's own message number, posted to the hotkey thread.
constexpr UINT kWakeMessage = WM_APP + 1;

}  // namespace

Win32HotkeyRegistrar::Win32HotkeyRegistrar() : thread_id_(::GetCurrentThreadId()) {
    // A thread has a message queue only once it asks for messages: make it now, so that a
    // wake-up posted before the first wait() is not lost.
    MSG message;
    ::PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

Win32HotkeyRegistrar::~Win32HotkeyRegistrar() = default;

std::expected<void, std::string> Win32HotkeyRegistrar::register_hotkey(int id,
                                                                       std::uint32_t modifiers,
                                                                       std::uint32_t virtual_key) {
    if (!::RegisterHotKey(nullptr, id, modifiers | MOD_NOREPEAT, virtual_key)) {
        return last_win32_error();
    }
    return {};
}

std::expected<void, std::string> Win32HotkeyRegistrar::unregister_hotkey(int id) {
    if (!::UnregisterHotKey(nullptr, id)) return last_win32_error();
    return {};
}

HotkeyWakeReason Win32HotkeyRegistrar::wait() {
    MSG message;
    for (;;) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) return {HotkeyWakeReason::Kind::closed, 0};
        if (message.message == WM_HOTKEY) {
            return {HotkeyWakeReason::Kind::pressed, static_cast<int>(message.wParam)};
        }
        if (message.message == kWakeMessage) return {HotkeyWakeReason::Kind::woken, 0};
        ::DispatchMessageW(&message);
    }
}

void Win32HotkeyRegistrar::post_wake() {
    ::PostThreadMessageW(thread_id_, kWakeMessage, 0, 0);
}

std::unique_ptr<HotkeyRegistrar> make_win32_hotkey_registrar() {
    return std::make_unique<Win32HotkeyRegistrar>();
}

}  // namespace nimbrel::windows_desktop
