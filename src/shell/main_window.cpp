/*
 * Shows, hides and notifies the main window through the platform interfaces. The overloads taking
 * an Application pick out its window, its input and the slot for the previous foreground window,
 * then call the ones that do the work.
 */
#include "shell/main_window.h"

#include "common/json_write.h"

namespace nimbrel {

void show_main_window(MainWindow& window, InputAccess& input,
                      std::atomic<WindowHandle>* previous_foreground) {
    // Must come before the window steps: once ours has the focus, the window to paste back into
    // can no longer be asked for.
    if (previous_foreground != nullptr) previous_foreground->store(input.foreground_window());
    // Every step is tried whatever the one before did. Raising on top and dropping it again
    // brings the window above others without pinning it there.
    (void)window.unminimize();
    (void)window.show();
    (void)window.set_focus();
    (void)window.set_always_on_top(true);
    (void)window.set_always_on_top(false);
    (void)window.emit("nimbrel:shown", "null");
}

void toggle_main_window(MainWindow& window, InputAccess& input,
                        std::atomic<WindowHandle>* previous_foreground) {
    const bool visible = window.is_visible().value_or(false);
    const auto focused = window.is_focused();
    // With the focus unknown, showing is chosen, so a failed query cannot hide the window.
    if (!focused) {
        show_main_window(window, input, previous_foreground);
        return;
    }
    // A window that is visible but lacks the focus is brought forward, not hidden.
    if (visible && *focused) {
        (void)window.hide();
    } else {
        show_main_window(window, input, previous_foreground);
    }
}

namespace {

std::atomic<WindowHandle>* previous_foreground_of(Application& app) {
    AppState* state = app.state.load();
    // Null before the state is published; show_main_window then skips the recording.
    return state != nullptr ? &state->previous_foreground : nullptr;
}

}  // namespace

void show_main_window(Application& app) {
    show_main_window(app.platform.window, app.platform.input, previous_foreground_of(app));
}

void toggle_main_window(Application& app) {
    toggle_main_window(app.platform.window, app.platform.input, previous_foreground_of(app));
}

void emit_changed(MainWindow& window, std::string_view kind) {
    std::string payload = "{\"kind\":";
    append_json_string(payload, kind);
    payload += '}';
    (void)window.emit("nimbrel:changed", payload);
}

}  // namespace nimbrel
