#include "shell/hotkey_actions.h"

#include "clipboard/writer.h"
#include "common/messages.h"
#include "shell/main_window.h"

namespace nimbrel {

void quick_paste(Application& app, const Sleeper& pause) {
    AppState* state = app.state.load();
    if (state == nullptr) return;
    const std::optional<std::int64_t> pinned = state->settings.snapshot().pinned_id;
    if (!pinned) return;
    const auto view = state->store.find_view(*pinned);
    if (!view) return;

    Platform& platform = app.platform;
    // The paste goes to the window in front. When that is our own window, the paste hides it
    // and goes to the window it was opened from, which is already recorded.
    if (!platform.window.is_focused().value_or(false)) {
        state->previous_foreground.store(platform.input.foreground_window());
    }
    // The watcher must see the write as ours, not as a new capture.
    state->watcher_memory.remember_own_write(view->kind, view->content_hash);
    if (!write_item(platform.clipboard, *view)) return;
    (void)state->store.mark_used(*pinned);
    if (auto pasted = paste_into_previous_window(platform.window, platform.input,
                                                 state->previous_foreground, pause);
        !pasted) {
        // A paste that reached nobody is said: the window comes up with the reason.
        show_main_window(platform.window, platform.input, nullptr);
        (void)platform.window.emit("nimbrel:error", message_json(pasted.error()));
    }
}

HotkeyActions hotkey_actions(Application& app, Sleeper paste_pause) {
    return HotkeyActions{
        .main = [&app] { toggle_main_window(app); },
        .quick_paste = [&app, pause = std::move(paste_pause)] { quick_paste(app, pause); },
    };
}

}  // namespace nimbrel
