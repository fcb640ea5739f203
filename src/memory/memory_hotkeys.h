#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hotkeys/shortcut.h"
#include "platform/hotkey_registrar.h"

namespace nimbrel {

class MemoryHotkeyRegistrar;

// The desktop's table of grabbed key combinations, shared by every registrar made on it. A
// combination belongs to one holder at a time, whatever its no-repeat flag. Tests can let
// "another program" hold a combination and press combinations as the user would.
class MemoryHotkeys {
  public:
    static constexpr std::string_view kAlreadyRegistered = "Hot key is already registered";
    static constexpr std::string_view kNotRegistered = "Hot key is not registered";

    // Test hooks.
    void hold_for_other_program(HotkeyRegistration keys);
    void release_for_other_program(HotkeyRegistration keys);
    // Delivers a press to the registrar holding the combination; false when none of ours does.
    bool press(HotkeyRegistration keys);

  private:
    friend class MemoryHotkeyRegistrar;

    struct Grab {
        MemoryHotkeyRegistrar* owner;  // null: another program
        int id;
        HotkeyRegistration keys;
    };
    static bool same_keys(const HotkeyRegistration& a, const HotkeyRegistration& b);
    // The caller holds mutex_.
    Grab* find(const HotkeyRegistration& keys);

    // Guards the table and the state of every registrar made on it, so that a press and a
    // registration never see each other half done.
    std::mutex mutex_;
    std::vector<Grab> grabs_;
};

// Hotkeys registered in a MemoryHotkeys table. Presses and wake-ups queue up and wait()
// hands them out in order; once closed, wait() reports closed when nothing is left.
// Destroying the registrar releases what it holds, as a closed display connection would.
class MemoryHotkeyRegistrar final : public HotkeyRegistrar {
  public:
    explicit MemoryHotkeyRegistrar(std::shared_ptr<MemoryHotkeys> system);
    ~MemoryHotkeyRegistrar() override;
    MemoryHotkeyRegistrar(const MemoryHotkeyRegistrar&) = delete;
    MemoryHotkeyRegistrar& operator=(const MemoryHotkeyRegistrar&) = delete;

    // Test hooks.
    bool press(int id);  // false when nothing is registered under the id
    void close();
    void fail_next_register(std::string error);
    void fail_next_unregister(std::string error);
    std::map<int, HotkeyRegistration> registered() const;
    // "register <id>" and "unregister <id>" for every call, in order, failed ones included.
    std::vector<std::string> calls() const;

    std::expected<void, std::string> register_hotkey(int id, std::uint32_t modifiers,
                                                     std::uint32_t virtual_key) override;
    std::expected<void, std::string> unregister_hotkey(int id) override;
    HotkeyWakeReason wait() override;
    void post_wake() override;

  private:
    friend class MemoryHotkeys;
    // The caller holds the table's mutex.
    void deliver(HotkeyWakeReason reason);

    const std::shared_ptr<MemoryHotkeys> system_;
    // Everything below is guarded by the table's mutex.
    std::condition_variable delivered_;
    std::deque<HotkeyWakeReason> pending_;
    bool closed_ = false;
    std::optional<std::string> next_register_error_;
    std::optional<std::string> next_unregister_error_;
    std::vector<std::string> calls_;
};

}  // namespace nimbrel
