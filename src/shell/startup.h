#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "clipboard/watcher_memory.h"
#include "settings/settings.h"
#include "shell/app_state.h"
#include "store/history_store.h"

namespace nimbrel {

// Everything start-up makes. The caller keeps it for as long as the process lives, also
// after a failed start-up: the threads started by then hold references into it and are never
// joined.
struct StartedApp {
    std::unique_ptr<HistoryStore> store;
    std::unique_ptr<SettingsHolder> settings;
    std::unique_ptr<WatcherMemory> watcher_memory;
    std::unique_ptr<AppState> state;
};

// What start-up takes from the shell besides the platform.
struct ShellHooks {
    // Puts the tray icon with its menu up, its words in `language`; fails with the text the
    // user sees.
    std::function<std::expected<void, std::string>(std::string_view language)> create_tray;
    // The user chose a language (maybe the same): the tray's words follow. Any thread; may be
    // empty.
    std::function<void(std::string_view language)> relabel_tray = {};
    // False for a start at login (--hidden): the program waits in the tray for the hotkey.
    bool show_window = true;
    // Where news for the user goes besides the page (the error stream): a damaged file set
    // aside, saves that fail and work again. May be empty.
    std::function<void(std::string_view)> say = {};
};

// The start-up sequence: clears what an update left behind, opens the history and the
// settings, starts the hotkey thread, publishes the shared state, puts up the tray, starts
// the watcher (which primes itself on its own thread, so that no clipboard owner can hold
// start-up up) and shows the main window unless the shell asks it not to. Runs on the shell's
// main thread once its loop is ready and the (hidden) main window exists. A failure is the
// message for the user; start-up then stops where it was.
std::expected<void, std::string> setup(Application& app, const ShellHooks& shell,
                                       StartedApp& started);

}  // namespace nimbrel
