#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace nimbrel::linux_desktop {

struct TrayActions {
    std::function<void()> toggle_window;  // a left click, and the menu's first item
    std::function<void()> quit;           // the menu's second item
};

struct TrayIcon;
struct TrayIconDeleter {
    void operator()(TrayIcon* tray) const;
};
using TrayIconHandle = std::unique_ptr<TrayIcon, TrayIconDeleter>;

// Puts up the tray icon "main-tray" with its tooltip and two-item menu, in `language`; it
// stays while the handle lives. Where the desktop runs a status-notifier host the icon is a
// status-notifier item, elsewhere a classic system-tray icon; on both a left click toggles the
// window and a right click opens the menu. Main thread only.
std::expected<TrayIconHandle, std::string> create_tray(TrayActions actions,
                                                       std::string_view language);

// The menu's words in `language` from now on. Main thread only.
void relabel_tray(TrayIcon& tray, std::string_view language);

}  // namespace nimbrel::linux_desktop
