#pragma once

#include <functional>
#include <memory>

#include "platform/clipboard_access.h"
#include "platform/desktop.h"
#include "platform/hotkey_registrar.h"
#include "platform/system_services.h"

namespace nimbrel {

// What the operating system gives the program, behind its interfaces.
struct Platform {
    ClipboardAccess& clipboard;
    InputAccess& input;
    MainWindow& window;
    SystemServices& system;
    // Called on the hotkey thread: system hotkeys belong to the thread that registers them.
    std::function<std::unique_ptr<HotkeyRegistrar>()> make_hotkey_registrar;
    // Ends the event loop; the process then exits with status 0.
    std::function<void()> exit_app;
};

}  // namespace nimbrel
