#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.h"

namespace nimbrel::linux_desktop {

// The window in front, giving it the focus back, and typing the paste keystroke into it,
// through X. With a window manager that follows the EWMH conventions its idea of the active
// window is used; without one, the X input focus.
//
// The keystroke is Shift+Insert: GTK, Qt, browsers and editors paste the clipboard on it, and
// terminals, where Ctrl+V is "literal next", paste the primary selection, which is given the
// same text first (`before_paste`).
//
// Each call opens a connection of its own and closes it when done. Calls come from the
// command workers and the hotkey thread, a few per user action; a connection takes about a
// millisecond to open, while a shared one would need a lock held across requests to the server
// and a way back when the server dropped it.
class X11Input final : public InputAccess {
  public:
    // An empty name means the display in $DISPLAY.
    explicit X11Input(std::string display_name = {}, std::function<void()> before_paste = {});
    // Gives back the spare key codes the pastes bound.
    ~X11Input() override;
    X11Input(const X11Input&) = delete;
    X11Input& operator=(const X11Input&) = delete;

    // The top-level window with the focus; 0 when none, or when X cannot be reached.
    WindowHandle foreground_window() override;
    void activate_window(WindowHandle window) override;
    // Waits (at most about a second) for the keys still held down to be released first: the
    // hotkey that started a paste keeps the keyboard grabbed for its program until its key
    // goes up, and held modifiers would change the combination the window receives.
    std::expected<void, std::string> send_paste_keys() override;

  private:
    const std::string display_name_;
    const std::function<void()> before_paste_;
    std::mutex borrowed_mutex_;
    std::vector<std::pair<unsigned int, unsigned long>> borrowed_;  // key code, key symbol
};

}  // namespace nimbrel::linux_desktop
