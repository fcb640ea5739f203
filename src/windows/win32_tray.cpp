/*
 * Puts an icon in the notification area through a hidden window and turns the messages that come
 * back into calls of the two actions. create() makes the window, then tries to place the icon
 * until that works or the patience runs out. From then on procedure() finds the object behind a
 * message and handle_message() reacts: clicks and menu commands run the actions, a new taskbar or
 * colour theme goes through put_icon(). Only language_ is guarded for use from other threads.
 */
#include "windows/win32_tray.h"

#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <mutex>
#include <string>

#include "common/messages.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_error.h"
#include "windows/resource_ids.h"
#include "windows/window_owner.h"

namespace nimbrel::windows_desktop {
namespace {

constexpr UINT kIconId = 1;
constexpr UINT kTrayMessage = WM_APP + 1;
constexpr wchar_t kTooltip[] = L"Nimbrel (▰˘◡˘▰)";

// Windows 10 and 11 draw the taskbar dark unless the user chose the light theme for it.
bool taskbar_is_dark() {
    DWORD light = 0;
    DWORD size = sizeof(light);
    const LSTATUS status = ::RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"SystemUsesLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    // A missing or unreadable value counts as dark; only a stored value other than 0 means light.
    return status != ERROR_SUCCESS || light == 0;
}

// Loaded without LR_SHARED, so each call makes an icon that the caller must destroy.
HICON load_icon(int resource) {
    return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource),
                                           IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                           ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
}

}  // namespace

std::expected<std::unique_ptr<Win32Tray>, std::string> Win32Tray::create(TrayActions actions,
                                                                         std::string_view language,
                                                                         TaskbarAccess taskbar) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &Win32Tray::procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = kTrayWindowClass;
    if (::RegisterClassExW(&window_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return last_win32_error();
    }
    // A trial load only: put_icon() also fails without its picture, and wait_for_taskbar() would
    // then retry for the whole patience, 60 seconds by default, before reporting it.
    if (HICON icon = load_icon(NIMBREL_ICON); icon != nullptr) {
        ::DestroyIcon(icon);
    } else {
        return std::unexpected("缺少应用图标");
    }
    std::unique_ptr<Win32Tray> tray(new Win32Tray(std::move(actions), std::move(taskbar)));
    tray->set_language(language);
    // A hidden top-level window, not a message-only one: only top-level windows hear that
    // Explorer (re)started.
    tray->window_ = ::CreateWindowExW(0, kTrayWindowClass, L"Nimbrel", WS_POPUP, 0, 0, 0, 0,
                                      nullptr, nullptr, ::GetModuleHandleW(nullptr), tray.get());
    if (tray->window_ == nullptr) return last_win32_error();
    tray->taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    if (!tray->wait_for_taskbar()) {
        return std::unexpected("无法创建托盘图标: " + win32_error_text(::GetLastError()));
    }
    return tray;
}

bool Win32Tray::wait_for_taskbar() {
    const auto deadline = std::chrono::steady_clock::now() + taskbar_.patience;
    for (;;) {
        // An add that timed out may still have placed the icon: then it can be changed.
        if (put_icon(NIM_ADD) || put_icon(NIM_MODIFY)) return true;
        // Kept now because the waiting and dispatching below can overwrite the thread's last
        // error; it is set again before returning, for create() to put in its message.
        const DWORD error = ::GetLastError();
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            ::SetLastError(error);
            return false;
        }
        // Waits for the next try, or for Explorer to say that its taskbar is there.
        const auto wait =
            std::min(taskbar_.retry_every,
                     std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
        // The pause is cut at the deadline: with 500 ms left and retries every 2 s, it lasts 500
        // ms. Other messages end the wait early, so the time left is worked out again after each
        // batch.
        const auto until = now + wait;
        for (auto left = wait; left.count() > 0;) {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()),
                                        QS_POSTMESSAGE | QS_SENDMESSAGE);
            MSG message;
            bool announced = false;
            // Dispatching the announcement already makes handle_message() add the icon. The next
            // try's NIM_ADD then finds it there and fails, and NIM_MODIFY gives the success.
            while (::PeekMessageW(&message, window_, 0, 0, PM_REMOVE)) {
                if (message.message == taskbar_created_ && taskbar_created_ != 0) announced = true;
                ::DispatchMessageW(&message);
            }
            if (announced) break;
            left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
        }
        ::SetLastError(error);
    }
}

Win32Tray::~Win32Tray() {
    // The shell knows the icon by its window and id, so it is removed while the window still
    // exists. DestroyWindow works only on the thread that created the window, so the tray must be
    // destroyed there.
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof(icon);
    icon.hWnd = window_;
    icon.uID = kIconId;
    taskbar_.notify(NIM_DELETE, &icon);
    ::DestroyWindow(window_);
}

bool Win32Tray::put_icon(DWORD action) {
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof(icon);
    icon.hWnd = window_;
    icon.uID = kIconId;
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon.uCallbackMessage = kTrayMessage;
    icon.hIcon = load_icon(taskbar_is_dark() ? NIMBREL_ICON_LIGHT : NIMBREL_ICON);
    if (icon.hIcon == nullptr) return false;
    std::wcsncpy(icon.szTip, kTooltip, std::size(icon.szTip) - 1);
    // The shell keeps its own copy of the picture, so the handle can be destroyed right after the
    // call.
    const bool done = taskbar_.notify(action, &icon) != FALSE;
    ::DestroyIcon(icon.hIcon);
    return done;
}

void Win32Tray::set_language(std::string_view language) {
    const std::lock_guard lock(language_mutex_);
    language_ = language;
}

void Win32Tray::show_menu() {
    HMENU menu = ::CreatePopupMenu();
    if (menu == nullptr) return;
    std::string language;
    {
        // Copied so that the lock is free before the menu opens: TrackPopupMenu returns only when
        // the menu closes, and set_language() on another thread would wait that long.
        const std::lock_guard lock(language_mutex_);
        language = language_;
    }
    ::AppendMenuW(menu, MF_STRING, kToggleCommand,
                  wide(catalogue_text("tray_toggle", language)).c_str());
    ::AppendMenuW(menu, MF_STRING, kQuitCommand,
                  wide(catalogue_text("tray_quit", language)).c_str());
    POINT cursor{};
    ::GetCursorPos(&cursor);
    // The menu closes when the user clicks elsewhere only if its window is in front.
    ::SetForegroundWindow(window_);
    ::TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, cursor.x, cursor.y, 0, window_,
                     nullptr);
    ::PostMessageW(window_, WM_NULL, 0, 0);
    ::DestroyMenu(menu);
}

LRESULT CALLBACK Win32Tray::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = window_owner<Win32Tray>(window, message, lparam);
    if (self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
    // Messages arrive before CreateWindowExW returns, and handle_message() passes window_ to
    // DefWindowProcW, so it must be set here already.
    self->window_ = window;
    return self->handle_message(message, wparam, lparam);
}

LRESULT Win32Tray::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    // taskbar_created_ is 0 until create() registers the message, and 0 is also WM_NULL, which
    // show_menu() posts; the second test keeps that from adding the icon.
    if (message == taskbar_created_ && message != 0) {
        put_icon(NIM_ADD);
        return 0;
    }
    switch (message) {
        case kTrayMessage:
            // A left click, when the button is released; the right button opens the menu.
            if (LOWORD(lparam) == WM_LBUTTONUP) {
                actions_.toggle();
            } else if (LOWORD(lparam) == WM_RBUTTONUP) {
                show_menu();
            }
            return 0;
        case WM_COMMAND:
            if (LOWORD(wparam) == kToggleCommand) actions_.toggle();
            if (LOWORD(wparam) == kQuitCommand) actions_.quit();
            return 0;
        case WM_SETTINGCHANGE:
            // lparam can be null or name another setting. For a colour change, put_icon() reads
            // the theme again and picks the matching picture.
            if (lparam != 0 &&
                std::wcscmp(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0) {
                put_icon(NIM_MODIFY);
            }
            return 0;
        default:
            return ::DefWindowProcW(window_, message, wparam, lparam);
    }
}

}  // namespace nimbrel::windows_desktop
