#pragma once

#include "clipboard/paste.h"
#include "hotkeys/hotkey_thread.h"
#include "shell/app_state.h"

namespace nimbrel {

// The quick-paste hotkey: the pinned entry goes on the clipboard and is pasted into the window
// in front. Nothing happens before the shared state exists, with nothing pinned, or when the
// pinned entry is gone.
void quick_paste(Application& app, const Sleeper& pause = sleep_for);

// What the two hotkeys do in this application: the main one shows or hides the window, the
// other one pastes the pinned entry.
HotkeyActions hotkey_actions(Application& app, Sleeper paste_pause = sleep_for);

}  // namespace nimbrel
