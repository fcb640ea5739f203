#pragma once

#include <atomic>
#include <functional>
#include <string_view>

#include "clipboard/watcher.h"
#include "platform/desktop.h"
#include "shell/app_state.h"

namespace nimbrel {

// What the page may ask of its own window, apart from the commands.
struct PageWindowOperations {
    std::function<void()> hide_window;
    std::function<void()> start_drag;
    // The page has the list of this showing in place.
    std::function<void()> page_ready;
};

// Brings the main window to the front with the focus and tells the page. When
// `previous_foreground` is given, the window in front before is recorded there first, so
// that a paste can go back to it.
void show_main_window(MainWindow& window, InputAccess& input,
                      std::atomic<WindowHandle>* previous_foreground);

// Hides the window when it is visible and focused; shows it otherwise.
void toggle_main_window(MainWindow& window, InputAccess& input,
                        std::atomic<WindowHandle>* previous_foreground);

// The same for the application's own window; the window in front is recorded once the shared
// state exists (a hotkey can arrive before it does).
void show_main_window(Application& app);
void toggle_main_window(Application& app);

// "nimbrel:changed" with {"kind": kind}, after a capture the store accepted.
void emit_changed(MainWindow& window, std::string_view kind);

// The watcher's news, passed on to the page in `window`.
inline CaptureSink tell_page(MainWindow& window) {
    return [&window](std::string_view kind) { emit_changed(window, kind); };
}

}  // namespace nimbrel
