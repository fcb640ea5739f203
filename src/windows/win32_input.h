#pragma once

#include <windows.h>

#include "platform/desktop.h"

namespace nimbrel::windows_desktop {

// Windows lets only the program in front take the focus: the thread attaches its input to
// that program's for the moment of the change, as programs switching windows do. Restores a
// minimised window first.
void bring_to_front(HWND window);

// Whether keys this program types reach `window`: Windows keeps them from a program with a
// higher integrity level (one run as administrator) without a word.
bool keys_reach(HWND window);

// The window in front, giving it the focus back, and Ctrl+V typed into it with SendInput.
class Win32Input final : public InputAccess {
  public:
    // Follows which window comes to the front, on the creating thread, which must pump
    // messages for it.
    Win32Input();
    ~Win32Input() override;
    Win32Input(const Win32Input&) = delete;
    Win32Input& operator=(const Win32Input&) = delete;

    // The window in front; when that is the shell's (the taskbar, its notification area, the
    // Start menu: what a click to open Nimbrel brings forward) or Nimbrel's own, the last
    // window of another program that was.
    WindowHandle foreground_window() override;
    void activate_window(WindowHandle window) override;
    // Waits (at most about a second) for the keys still held down to be released first: the
    // hotkey's own Alt would turn Ctrl+V into Ctrl+Alt+V. Modifiers still held after that are
    // released by typed key-ups before the V. Fails at once for a window with higher rights.
    std::expected<void, std::string> send_paste_keys() override;

  private:
    HWINEVENTHOOK foreground_hook_;
};

}  // namespace nimbrel::windows_desktop
