#pragma once

// The back end's shared state over the in-memory platform, with a real store and settings
// file in a fresh directory: what the integration tests of commands and threads stand on.
#include <memory>

#include "hotkeys/hotkey_thread.h"
#include "memory/memory_clipboard.h"
#include "memory/memory_desktop.h"
#include "memory/memory_system.h"
#include "shell/app_state.h"
#include "test_support.h"

namespace nimbrel::testing {

struct MemoryWorld {
    TempDir dir;
    FakeClock clock;
    std::unique_ptr<HistoryStore> store = std::move(*open_store(dir / "data", clock.function()));
    std::unique_ptr<SettingsHolder> settings = std::move(*load_settings(dir / "data"));
    WatcherMemory memory;
    MemoryClipboard clipboard;
    MemoryDesktop desktop;
    MemorySystem system{dir.path()};
    std::shared_ptr<HotkeyRequestChannel> requests = std::make_shared<HotkeyRequestChannel>();
    int exits = 0;  // exit requests
    Application app{Platform{clipboard, desktop, desktop, system, nullptr, [this] { ++exits; }}};
    AppState state{requests, *store, *settings, memory};

    std::filesystem::path data() const { return dir / "data"; }
    void create_state() { app.state.store(&state); }
};

}  // namespace nimbrel::testing
