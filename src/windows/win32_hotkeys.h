#pragma once

#include <windows.h>

#include <memory>

#include "platform/hotkey_registrar.h"

namespace nimbrel::windows_desktop {

// RegisterHotKey on the calling thread's own message queue: WM_HOTKEY arrives there, and a
// thread message wakes wait(). Made on the hotkey thread and used there, but for post_wake.
class Win32HotkeyRegistrar final : public HotkeyRegistrar {
  public:
    Win32HotkeyRegistrar();
    ~Win32HotkeyRegistrar() override;

    // MOD_NOREPEAT is added: holding the keys down fires once.
    std::expected<void, std::string> register_hotkey(int id, std::uint32_t modifiers,
                                                     std::uint32_t virtual_key) override;
    std::expected<void, std::string> unregister_hotkey(int id) override;
    HotkeyWakeReason wait() override;
    void post_wake() override;

  private:
    const DWORD thread_id_;
};

std::unique_ptr<HotkeyRegistrar> make_win32_hotkey_registrar();

}  // namespace nimbrel::windows_desktop
