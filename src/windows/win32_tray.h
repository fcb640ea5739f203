#pragma once

#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace nimbrel::windows_desktop {

struct TrayActions {
    std::function<void()> toggle;
    std::function<void()> quit;
};

// How the icon reaches the taskbar, and how long a start waits for a taskbar that is not
// there yet (Explorer still starting at login).
struct TaskbarAccess {
    std::function<BOOL(DWORD, NOTIFYICONDATAW*)> notify = ::Shell_NotifyIconW;
    std::chrono::milliseconds patience = std::chrono::seconds(60);
    std::chrono::milliseconds retry_every = std::chrono::seconds(2);
};

// The notification-area icon: a left click toggles the window, a right click opens the menu
// "show / hide the window" / "quit", in the interface language. Drawn light on a dark taskbar and
// dark on a light one, and put back when Explorer restarts. Its hidden window (class
// kTrayWindowClass) lives on the thread that creates it, which must pump messages.
class Win32Tray {
  public:
    static constexpr wchar_t kTrayWindowClass[] = L"NimbrelTray";
    // The menu's commands, as WM_COMMAND identifiers.
    static constexpr UINT kToggleCommand = 1;
    static constexpr UINT kQuitCommand = 2;

    // Waits for the taskbar, trying again every little while and when it announces itself, and
    // fails only once the patience is spent.
    static std::expected<std::unique_ptr<Win32Tray>, std::string> create(
        TrayActions actions, std::string_view language, TaskbarAccess taskbar = {});
    // The menu's words in `language` from its next opening on. Any thread.
    void set_language(std::string_view language);
    ~Win32Tray();
    Win32Tray(const Win32Tray&) = delete;
    Win32Tray& operator=(const Win32Tray&) = delete;

  private:
    Win32Tray(TrayActions actions, TaskbarAccess taskbar)
        : actions_(std::move(actions)), taskbar_(std::move(taskbar)) {}
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    // Adds the icon, or changes its picture when it is there.
    bool put_icon(DWORD action);
    bool wait_for_taskbar();
    void show_menu();

    TrayActions actions_;
    TaskbarAccess taskbar_;
    std::mutex language_mutex_;
    std::string language_;  // guarded by language_mutex_
    HWND window_ = nullptr;
    UINT taskbar_created_ = 0;
};

}  // namespace nimbrel::windows_desktop
