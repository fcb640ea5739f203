// System-wide hotkeys and typed keys on Windows (Wine in the tests, with its own window in
// front: Wine delivers hotkeys only while one of its windows has the focus).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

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

// The keys a window is typed, in order: the key code, and whether it went up.
std::vector<std::pair<WPARAM, bool>> g_typed;

LRESULT CALLBACK recording_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) g_typed.emplace_back(w, false);
    if (message == WM_KEYUP || message == WM_SYSKEYUP) g_typed.emplace_back(w, true);
    return ::DefWindowProcW(window, message, w, l);
}

void pump_messages_for(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(Win32Input, AShiftStillHeldIsReleasedBeforeTheVAndOwnWindowsTakeTheKeys) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = recording_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"nimbrel-key-recorder";
    ASSERT_NE(::RegisterClassW(&window_class), 0);
    HWND window =
        ::CreateWindowExW(0, window_class.lpszClassName, L"keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                          0, 0, 200, 100, nullptr, nullptr, window_class.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    Win32Input input;
    input.activate_window(reinterpret_cast<WindowHandle>(window));
    ::SetFocus(window);
    // A window of this program runs with its rights: the keys reach it.
    EXPECT_TRUE(keys_reach(window));

    // Shift is held (and never let go) while the paste is typed.
    INPUT shift{};
    shift.type = INPUT_KEYBOARD;
    shift.ki.wVk = VK_LSHIFT;
    ASSERT_EQ(::SendInput(1, &shift, sizeof(INPUT)), 1U);
    pump_messages_for(std::chrono::milliseconds(200));
    g_typed.clear();

    EXPECT_TRUE(input.send_paste_keys());
    pump_messages_for(std::chrono::milliseconds(500));
    const std::vector<std::pair<WPARAM, bool>> expected = {
        {VK_CONTROL, false}, {VK_SHIFT, true}, {'V', false}, {'V', true}, {VK_CONTROL, true}};
    EXPECT_EQ(g_typed, expected);
    EXPECT_FALSE(::GetAsyncKeyState(VK_SHIFT) & 0x8000);
    ::DestroyWindow(window);
}

// Opened from the taskbar or the tray, the window in front is the shell's or this program's:
// the paste goes to the window of another program that was in front before.
TEST(Win32Input, ThePasteTargetIsTheLastOtherProgramsWindowWhenThisOneIsInFront) {
    Win32Input input;
    wchar_t self[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring helper(self, length);
    helper = helper.substr(0, helper.find_last_of(L"\\/") + 1) + L"nimbrel_paste_target.exe";
    std::wstring line = L"\"" + helper + L"\" alt+z";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(helper.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &process));
    const auto theirs_in_front = [&] {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(reinterpret_cast<HWND>(input.foreground_window()), &pid);
        return pid == process.dwProcessId;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!theirs_in_front() && std::chrono::steady_clock::now() < deadline)
        pump_messages_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(theirs_in_front());
    const WindowHandle theirs = input.foreground_window();
    // What Windows says when a window comes to the front; Wine does not, so it is said here.
    ::NotifyWinEvent(EVENT_SYSTEM_FOREGROUND, reinterpret_cast<HWND>(theirs), OBJID_WINDOW,
                     CHILDID_SELF);
    pump_messages_for(std::chrono::milliseconds(100));

    HWND own = ::CreateWindowExW(0, L"STATIC", L"own", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                                 100, nullptr, nullptr, nullptr, nullptr);
    input.activate_window(reinterpret_cast<WindowHandle>(own));
    pump_messages_for(std::chrono::milliseconds(300));
    EXPECT_EQ(::GetForegroundWindow(), own);
    EXPECT_EQ(input.foreground_window(), theirs);

    ::DestroyWindow(own);
    ::TerminateProcess(process.hProcess, 0);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
}

TEST(Win32Hotkeys, AWakeUpFromAnotherThreadEndsTheWait) {
    Win32HotkeyRegistrar registrar;
    // Posted before the wait begins: it must not be lost.
    std::async(std::launch::async, [&registrar] { registrar.post_wake(); }).get();
    EXPECT_EQ(registrar.wait().kind, HotkeyWakeReason::Kind::woken);
}

}  // namespace
}  // namespace nimbrel::windows_desktop
