#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "linux/unique_fd.h"
#include "linux/x11_connection.h"
#include "platform/hotkey_registrar.h"

namespace nimbrel::linux_desktop {

// Global hotkeys grabbed on the root window through a connection of the registrar's own, so
// that presses arrive only there. Each combination is also grabbed with CapsLock and NumLock
// on, which X otherwise counts as modifiers. A grabbed press gives this connection the whole
// keyboard until the key goes up, so the release is seen too: with kModNoRepeat, the presses
// in between are repeats and do not count. The grabs follow keymap changes. Made and used on
// the hotkey thread; post_wake may be called from any thread. wait() reports closed once the
// connection has broken.
class X11HotkeyRegistrar final : public HotkeyRegistrar {
  public:
    static constexpr std::string_view kAlreadyRegistered = "Hot key is already registered";
    static constexpr std::string_view kNotRegistered = "Hot key is not registered";
    static constexpr std::string_view kConnectionLost = "the connection to the X display is lost";

    // An empty name means the display in $DISPLAY.
    static std::expected<std::unique_ptr<X11HotkeyRegistrar>, std::string> open(
        const std::string& display_name = {});
    ~X11HotkeyRegistrar() override;
    X11HotkeyRegistrar(const X11HotkeyRegistrar&) = delete;
    X11HotkeyRegistrar& operator=(const X11HotkeyRegistrar&) = delete;

    std::expected<void, std::string> register_hotkey(int id, std::uint32_t modifiers,
                                                     std::uint32_t virtual_key) override;
    std::expected<void, std::string> unregister_hotkey(int id) override;
    HotkeyWakeReason wait() override;
    void post_wake() override;

  private:
    struct Hotkey {
        int id;
        std::uint32_t modifiers;    // as registered
        std::uint32_t virtual_key;  // as registered
        unsigned long keysym;
        unsigned int keycode;
        unsigned int mask;  // the X modifier mask without the lock keys
        bool ignore_repeat;
        bool held;  // pressed and not yet released
    };
    // The X modifier bits that hold Alt, the Windows key and NumLock in the current mapping.
    struct ModifierMasks {
        unsigned int alt;
        unsigned int super;
        unsigned int num_lock;
    };

    X11HotkeyRegistrar(X11Connection connection, UniqueFd wake);

    void read_modifier_masks();
    std::expected<unsigned int, std::string> x_mask_of(std::uint32_t modifiers) const;
    std::vector<unsigned int> lock_variants(unsigned int mask) const;
    std::expected<void, std::string> grab(const Hotkey& hotkey);
    void ungrab(const Hotkey& hotkey);
    void follow_keyboard_mapping();
    // The id of the hotkey the event presses, if it is a press that counts.
    std::optional<int> take_event();

    X11Connection connection_;
    const UniqueFd wake_;  // an eventfd: post_wake counts up, wait() reads it back to zero
    unsigned long root_;
    bool detectable_repeat_ = false;
    int xkb_event_type_ = -1;  // the keyboard extension's event type; -1 without it
    ModifierMasks masks_{};
    std::vector<Hotkey> hotkeys_;
};

// For when no registrar can be had: every registration fails with the reason, and wait()
// reports at once that nothing will ever be delivered.
class UnavailableHotkeyRegistrar final : public HotkeyRegistrar {
  public:
    explicit UnavailableHotkeyRegistrar(std::string reason) : reason_(std::move(reason)) {}

    std::expected<void, std::string> register_hotkey(int, std::uint32_t, std::uint32_t) override {
        return std::unexpected(reason_);
    }
    std::expected<void, std::string> unregister_hotkey(int) override {
        return std::unexpected(reason_);
    }
    HotkeyWakeReason wait() override { return {HotkeyWakeReason::Kind::closed, 0}; }
    void post_wake() override {}

  private:
    const std::string reason_;
};

// What the platform's make_hotkey_registrar hands the hotkey thread: the X registrar, or, when
// the display cannot be reached, an unavailable one carrying the reason.
std::unique_ptr<HotkeyRegistrar> make_x11_hotkey_registrar(const std::string& display_name = {});

}  // namespace nimbrel::linux_desktop
