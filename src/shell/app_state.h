#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "clipboard/watcher_memory.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "store/history_store.h"

namespace nimbrel {

class HotkeyRequestChannel;  // hotkeys/hotkey_thread.h

// The one shared state record, created once during start-up and kept until the process ends.
// Its members synchronise themselves.
struct AppState {
    AppState(std::shared_ptr<HotkeyRequestChannel> requests, HistoryStore& history,
             SettingsHolder& settings_holder, WatcherMemory& memory)
        : hotkey_requests(std::move(requests)),
          store(history),
          settings(settings_holder),
          watcher_memory(memory) {}

    const std::shared_ptr<HotkeyRequestChannel> hotkey_requests;
    HistoryStore& store;
    SettingsHolder& settings;
    WatcherMemory& watcher_memory;
    // The window in front when the main window was last shown; a paste goes back to it.
    std::atomic<WindowHandle> previous_foreground{0};
};

// The application handle: the platform, and the shared state once start-up has made it.
// The hotkey thread starts before the state exists and must cope with its absence.
struct Application {
    Platform platform;
    std::atomic<AppState*> state{nullptr};
};

}  // namespace nimbrel
