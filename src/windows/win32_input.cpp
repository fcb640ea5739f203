#include "windows/win32_input.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/win32/process_token.h"
#include "platform/win32/win32_error.h"

namespace nimbrel::windows_desktop {
namespace {

using namespace std::chrono_literals;

constexpr auto kLongestKeyWait = 1000ms;
constexpr auto kKeyPoll = 10ms;

constexpr std::string_view kHigherRights =
    "前台窗口以管理员身份运行，Windows 不允许模拟按键到达它：未粘贴任何内容（条目已在剪贴板上）";

// Each side of each modifier apart: a key is released by the name of the side held down.
struct Modifier {
    WORD key;
    bool extended;
};
constexpr Modifier kModifiers[] = {
    {VK_LMENU, false}, {VK_RMENU, true}, {VK_LSHIFT, false},   {VK_RSHIFT, false},
    {VK_LWIN, true},   {VK_RWIN, true},  {VK_LCONTROL, false}, {VK_RCONTROL, true},
};

bool is_down(WORD key) {
    return (::GetAsyncKeyState(key) & 0x8000) != 0;
}

std::vector<Modifier> held_modifiers() {
    std::vector<Modifier> held;
    for (const Modifier& modifier : kModifiers) {
        if (is_down(modifier.key)) held.push_back(modifier);
    }
    return held;
}

INPUT key_event(WORD key, bool up, bool extended = false) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
    return input;
}

// Ctrl+V, with the other modifiers still held released in between: Ctrl+Alt+V is AltGr+V on
// many layouts and Ctrl+Shift+V pastes plain text in browsers. Ctrl goes down first, so that
// a released Alt or Windows key opens no menu.
std::vector<INPUT> paste_key_events(const std::vector<Modifier>& held) {
    std::vector<INPUT> events{key_event(VK_CONTROL, false)};
    for (const Modifier& modifier : held) {
        if (modifier.key != VK_LCONTROL && modifier.key != VK_RCONTROL)
            events.push_back(key_event(modifier.key, true, modifier.extended));
    }
    for (const INPUT& key :
         {key_event('V', false), key_event('V', true), key_event(VK_CONTROL, true)})
        events.push_back(key);
    return events;
}

// The shell's own windows that come to the front when the user opens Nimbrel from the
// taskbar, its notification area or the Start menu; none of them takes a paste. (The desktop
// does: it pastes files.)
bool is_shell_window(HWND window) {
    static constexpr std::wstring_view kShellClasses[] = {
        L"Shell_TrayWnd",
        L"Shell_SecondaryTrayWnd",
        L"NotifyIconOverflowWindow",
        L"TopLevelWindowForOverflowXamlIsland",
        L"XamlExplorerHostIslandWindow",
        L"Windows.UI.Core.CoreWindow",  // Start, search and the action centre
    };
    wchar_t name[128];
    const int length = ::GetClassNameW(window, name, static_cast<int>(std::size(name)));
    if (length <= 0) return false;
    const std::wstring_view class_name(name, static_cast<std::size_t>(length));
    for (const std::wstring_view shell : kShellClasses) {
        if (class_name == shell) return true;
    }
    return false;
}

bool belongs_to_this_program(HWND window) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    return pid == ::GetCurrentProcessId();
}

bool can_take_a_paste(HWND window) {
    return window != nullptr && ::IsWindow(window) && !belongs_to_this_program(window) &&
           !is_shell_window(window);
}

// The last window of another program that came to the front and can take a paste. Windows
// calls a foreground hook with no context of its own, so the record lives here, the one
// place the hook can reach.
std::atomic<HWND>& last_paste_target() {
    static std::atomic<HWND> window{nullptr};
    return window;
}

void CALLBACK on_foreground_change(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG, DWORD,
                                   DWORD) {
    if (object == OBJID_WINDOW && can_take_a_paste(window)) last_paste_target().store(window);
}

}  // namespace

Win32Input::Win32Input()
    : foreground_hook_(::SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                         on_foreground_change, 0, 0, WINEVENT_OUTOFCONTEXT)) {}

Win32Input::~Win32Input() {
    if (foreground_hook_ != nullptr) ::UnhookWinEvent(foreground_hook_);
}

bool keys_reach(HWND window) {
    DWORD pid = 0;
    if (window == nullptr || ::GetWindowThreadProcessId(window, &pid) == 0) return true;
    const UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    // This user's programs at this level or below can always be looked at: one that cannot is
    // another account's program run as administrator, or a protected one.
    if (!process.valid()) return ::GetLastError() != ERROR_ACCESS_DENIED;
    const auto theirs = process_integrity_level(process.get());
    const auto ours = process_integrity_level(::GetCurrentProcess());
    if (!theirs || !ours) return true;
    return *theirs <= *ours;
}

WindowHandle Win32Input::foreground_window() {
    HWND front = ::GetForegroundWindow();
    if (!can_take_a_paste(front)) {
        HWND last = last_paste_target().load();
        if (last != nullptr && ::IsWindow(last)) front = last;
    }
    return reinterpret_cast<WindowHandle>(front);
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
    // Windows drops typed keys on their way to a program with higher rights, and says nothing.
    if (!keys_reach(::GetForegroundWindow())) return std::unexpected(std::string(kHigherRights));
    const auto deadline = std::chrono::steady_clock::now() + kLongestKeyWait;
    while (!held_modifiers().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kKeyPoll);
    std::vector<INPUT> events = paste_key_events(held_modifiers());
    const auto count = static_cast<std::uint32_t>(events.size());
    return paste_keys_taken(::SendInput(count, events.data(), sizeof(INPUT)), count);
}

}  // namespace nimbrel::windows_desktop
