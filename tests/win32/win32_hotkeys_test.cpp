// System-wide hotkeys and typed keys on Windows (Wine in the tests, with its own window in
// front: Wine delivers hotkeys only while one of its windows has the focus).
#include <gtest/gtest.h>

#include <future>

#include "windows/win32_hotkeys.h"
#include "windows/win32_input.h"

namespace nimbrel::windows_desktop {
namespace {

constexpr int kShowId = 1;
constexpr int kPasteId = 2;

TEST(Win32Hotkeys, APressArrivesOnceAndATakenCombinationIsRefusedWithTheSystemsWords) {
    Win32HotkeyRegistrar registrar;
    ASSERT_TRUE(registrar.register_hotkey(kShowId, MOD_ALT, 'V'));
    ASSERT_TRUE(registrar.register_hotkey(kPasteId, MOD_ALT, '1'));
    const auto taken = registrar.register_hotkey(3, MOD_ALT, 'V');
    ASSERT_FALSE(taken);
    EXPECT_FALSE(taken.error().empty());

    HWND window = ::CreateWindowExW(0, L"STATIC", L"focus", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                    200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    Win32Input input;
    input.activate_window(reinterpret_cast<WindowHandle>(window));
    EXPECT_EQ(input.foreground_window(), reinterpret_cast<WindowHandle>(window));

    INPUT keys[4] = {};
    const WORD codes[] = {VK_MENU, '1', '1', VK_MENU};
    for (int i = 0; i < 4; ++i) {
        keys[i].type = INPUT_KEYBOARD;
        keys[i].ki.wVk = codes[i];
        keys[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
    }
    ASSERT_EQ(::SendInput(4, keys, sizeof(INPUT)), 4U);
    const HotkeyWakeReason pressed = registrar.wait();
    EXPECT_EQ(pressed.kind, HotkeyWakeReason::Kind::pressed);
    EXPECT_EQ(pressed.id, kPasteId);

    // Ctrl+V typed into the window in front: four key events accepted.
    EXPECT_TRUE(input.send_paste_keys());

    ASSERT_TRUE(registrar.unregister_hotkey(kShowId));
    ASSERT_TRUE(registrar.unregister_hotkey(kPasteId));
    ::DestroyWindow(window);
}

TEST(Win32Hotkeys, AWakeUpFromAnotherThreadEndsTheWait) {
    Win32HotkeyRegistrar registrar;
    // Posted before the wait begins: it must not be lost.
    std::async(std::launch::async, [&registrar] { registrar.post_wake(); }).get();
    EXPECT_EQ(registrar.wait().kind, HotkeyWakeReason::Kind::woken);
}

}  // namespace
}  // namespace nimbrel::windows_desktop
