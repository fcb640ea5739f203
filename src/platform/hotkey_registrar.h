#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace nimbrel {

// What the hotkey thread's wait ended on.
struct HotkeyWakeReason {
    enum class Kind { pressed, woken, closed } kind = Kind::closed;
    int id = 0;  // the pressed hotkey's id
};

// System-wide hotkeys. Created on the hotkey thread and used only there, except post_wake,
// which any thread may call to make wait() return.
class HotkeyRegistrar {
  public:
    virtual ~HotkeyRegistrar() = default;
    // Errors are the system's own description of why the registration failed.
    virtual std::expected<void, std::string> register_hotkey(int id, std::uint32_t modifiers,
                                                             std::uint32_t virtual_key) = 0;
    virtual std::expected<void, std::string> unregister_hotkey(int id) = 0;
    // Blocks until a registered hotkey is pressed (auto-repeat presses do not count), a
    // wake-up is posted, or the registrar can no longer deliver anything.
    virtual HotkeyWakeReason wait() = 0;
    virtual void post_wake() = 0;
};

}  // namespace nimbrel
