#include "linux/x11_hotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>

#include "common/file_io.h"
#include "hotkeys/shortcut.h"
#include "linux/x11_error_trap.h"

namespace nimbrel::linux_desktop {
namespace {

constexpr std::uint32_t kKnownModifiers =
    kModAlt | kModControl | kModShift | kModWin | kModNoRepeat;

std::string hex(std::uint32_t value) {
    std::array<char, 8> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16).ptr;
    return "0x" + std::string(digits.data(), end);
}

// The keysym of a key in the Windows numbering: the key that produces it is the one grabbed.
std::optional<KeySym> keysym_of(std::uint32_t virtual_key) {
    if (virtual_key >= kVkLetterA && virtual_key < kVkLetterA + 26) {
        return XK_a + (virtual_key - kVkLetterA);
    }
    if (virtual_key >= kVkDigit0 && virtual_key < kVkDigit0 + 10) {
        return XK_0 + (virtual_key - kVkDigit0);
    }
    if (virtual_key >= kVkF1 && virtual_key <= kVkF24) return XK_F1 + (virtual_key - kVkF1);
    switch (virtual_key) {
        case kVkTab:
            return XK_Tab;
        case kVkEnter:
            return XK_Return;
        case kVkSpace:
            return XK_space;
        case kVkGrave:
            return XK_grave;
        default:
            return std::nullopt;
    }
}

// The modifier bit that one of the keys producing `keysyms` is mapped to, or 0.
unsigned int modifier_mask_of(Display* display, const XModifierKeymap& map,
                              std::initializer_list<KeySym> keysyms) {
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < map.max_keypermod; ++i) {
            const KeyCode code = map.modifiermap[modifier * map.max_keypermod + i];
            if (code == 0) continue;
            for (const unsigned int level : {0U, 1U}) {
                const KeySym sym = XkbKeycodeToKeysym(display, code, 0, level);
                if (std::ranges::find(keysyms, sym) != keysyms.end()) return 1U << modifier;
            }
        }
    }
    return 0;
}

}  // namespace

std::expected<std::unique_ptr<X11HotkeyRegistrar>, std::string> X11HotkeyRegistrar::open(
    const std::string& display_name) {
    auto connection = X11Connection::open(display_name);
    if (!connection) return std::unexpected(std::move(connection.error()));
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid()) return std::unexpected(system_error_text(errno));
    return std::unique_ptr<X11HotkeyRegistrar>(
        new X11HotkeyRegistrar(std::move(*connection), std::move(wake)));
}

X11HotkeyRegistrar::X11HotkeyRegistrar(X11Connection connection, UniqueFd wake)
    : connection_(std::move(connection)),
      wake_(std::move(wake)),
      root_(XDefaultRootWindow(connection_.get())) {
    Display* display = connection_.get();
    // Held keys repeat as a press and a release each time; with this the server leaves out
    // the releases, so a key counts as held from its press to its real release.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    detectable_repeat_ = supported != False;
    // A client using the keyboard extension, as Xlib does for its key tables, hears of a new
    // keymap only through the extension's own events.
    int opcode = 0;
    int error_base = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (XkbQueryExtension(display, &opcode, &xkb_event_type_, &error_base, &major, &minor)) {
        constexpr unsigned long kKeymapEvents = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(display, XkbUseCoreKbd, kKeymapEvents, kKeymapEvents);
    } else {
        xkb_event_type_ = -1;
    }
    read_modifier_masks();
}

X11HotkeyRegistrar::~X11HotkeyRegistrar() = default;

void X11HotkeyRegistrar::read_modifier_masks() {
    Display* display = connection_.get();
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map == nullptr) {
        masks_ = {Mod1Mask, Mod4Mask, 0};
        return;
    }
    masks_.alt = modifier_mask_of(display, *map, {XK_Alt_L, XK_Alt_R});
    masks_.super = modifier_mask_of(display, *map, {XK_Super_L, XK_Super_R});
    masks_.num_lock = modifier_mask_of(display, *map, {XK_Num_Lock});
    XFreeModifiermap(map);
    if (masks_.alt == 0) masks_.alt = Mod1Mask;
    if (masks_.super == 0) masks_.super = Mod4Mask;
}

std::expected<unsigned int, std::string> X11HotkeyRegistrar::x_mask_of(
    std::uint32_t modifiers) const {
    if ((modifiers & ~kKnownModifiers) != 0) {
        return std::unexpected("unsupported modifier flags " + hex(modifiers));
    }
    unsigned int mask = 0;
    if ((modifiers & kModAlt) != 0) mask |= masks_.alt;
    if ((modifiers & kModControl) != 0) mask |= ControlMask;
    if ((modifiers & kModShift) != 0) mask |= ShiftMask;
    if ((modifiers & kModWin) != 0) mask |= masks_.super;
    return mask;
}

// CapsLock and NumLock count as modifiers in X: a grab without them misses every press made
// while either is on.
std::vector<unsigned int> X11HotkeyRegistrar::lock_variants(unsigned int mask) const {
    std::vector<unsigned int> variants{mask, mask | LockMask};
    if (masks_.num_lock != 0 && (mask & masks_.num_lock) == 0) {
        variants.push_back(mask | masks_.num_lock);
        variants.push_back(mask | masks_.num_lock | LockMask);
    }
    return variants;
}

std::expected<void, std::string> X11HotkeyRegistrar::grab(const Hotkey& hotkey) {
    Display* display = connection_.get();
    XErrorTrap trap(display);
    for (const unsigned int mask : lock_variants(hotkey.mask)) {
        XGrabKey(display, static_cast<int>(hotkey.keycode), mask, root_, False, GrabModeAsync,
                 GrabModeAsync);
    }
    // Another client holding any of the variants makes the server refuse that one with
    // BadAccess; the combination is then not ours, so none of it is kept.
    if (auto error = trap.first_error()) {
        ungrab(hotkey);
        return std::unexpected(std::move(*error));
    }
    if (connection_.broken()) return std::unexpected(std::string(kConnectionLost));
    return {};
}

void X11HotkeyRegistrar::ungrab(const Hotkey& hotkey) {
    Display* display = connection_.get();
    const XErrorTrap trap(display);
    for (const unsigned int mask : lock_variants(hotkey.mask)) {
        XUngrabKey(display, static_cast<int>(hotkey.keycode), mask, root_);
    }
}

std::expected<void, std::string> X11HotkeyRegistrar::register_hotkey(int id,
                                                                     std::uint32_t modifiers,
                                                                     std::uint32_t virtual_key) {
    if (connection_.broken()) return std::unexpected(std::string(kConnectionLost));
    const auto keysym = keysym_of(virtual_key);
    if (!keysym) return std::unexpected("unsupported virtual-key code " + hex(virtual_key));
    const auto mask = x_mask_of(modifiers);
    if (!mask) return std::unexpected(mask.error());
    const KeyCode keycode = XKeysymToKeycode(connection_.get(), *keysym);
    if (keycode == 0) {
        const char* name = XKeysymToString(*keysym);
        return std::unexpected("no key of the keyboard produces " +
                               std::string(name != nullptr ? name : hex(virtual_key)));
    }
    const Hotkey hotkey{
        id,   modifiers, virtual_key, *keysym, keycode, *mask, (modifiers & kModNoRepeat) != 0,
        false};
    // The server lets a client grab the same combination twice; Windows refuses it, and so
    // does this registrar, so that one press never stands for two hotkeys.
    const bool taken = std::ranges::any_of(hotkeys_, [&hotkey](const Hotkey& other) {
        return other.id == hotkey.id ||
               (other.keycode == hotkey.keycode && other.mask == hotkey.mask);
    });
    if (taken) return std::unexpected(std::string(kAlreadyRegistered));
    if (auto grabbed = grab(hotkey); !grabbed) return grabbed;
    hotkeys_.push_back(hotkey);
    return {};
}

std::expected<void, std::string> X11HotkeyRegistrar::unregister_hotkey(int id) {
    const auto found = std::ranges::find(hotkeys_, id, &Hotkey::id);
    if (found == hotkeys_.end()) return std::unexpected(std::string(kNotRegistered));
    ungrab(*found);
    hotkeys_.erase(found);
    return {};
}

// A new keymap can move a keysym to another key and NumLock to another modifier bit: the
// grabs follow, so that the hotkeys stay on the keys the user named.
void X11HotkeyRegistrar::follow_keyboard_mapping() {
    for (const Hotkey& hotkey : hotkeys_)
        ungrab(hotkey);
    read_modifier_masks();
    for (Hotkey& hotkey : hotkeys_) {
        hotkey.keycode = XKeysymToKeycode(connection_.get(), hotkey.keysym);
        hotkey.mask = x_mask_of(hotkey.modifiers).value_or(0);
        hotkey.held = false;
        // A combination lost here (no key for it now, or someone else took it meanwhile) stays
        // registered without firing, as it would on a keyboard without the key.
        if (hotkey.keycode != 0) (void)grab(hotkey);
    }
}

std::optional<int> X11HotkeyRegistrar::take_event() {
    Display* display = connection_.get();
    XkbEvent keyboard_event;
    XEvent& event = keyboard_event.core;
    XNextEvent(display, &event);
    if (event.type == xkb_event_type_) {
        const int kind = keyboard_event.any.xkb_type;
        if (kind == XkbNewKeyboardNotify || kind == XkbMapNotify) {
            XkbRefreshKeyboardMapping(&keyboard_event.map);
            follow_keyboard_mapping();
        }
        return std::nullopt;
    }
    switch (event.type) {
        case KeyPress: {
            const unsigned int state =
                event.xkey.state & (ShiftMask | ControlMask | masks_.alt | masks_.super);
            for (Hotkey& hotkey : hotkeys_) {
                if (hotkey.keycode != event.xkey.keycode || hotkey.mask != state) continue;
                if (hotkey.held && hotkey.ignore_repeat) return std::nullopt;
                hotkey.held = true;
                return hotkey.id;
            }
            return std::nullopt;
        }
        case KeyRelease: {
            // Without detectable repeat, a repeat is a release and a press with one time stamp.
            if (!detectable_repeat_ && XEventsQueued(display, QueuedAfterReading) > 0) {
                XEvent next;
                XPeekEvent(display, &next);
                if (next.type == KeyPress && next.xkey.keycode == event.xkey.keycode &&
                    next.xkey.time == event.xkey.time) {
                    return std::nullopt;
                }
            }
            for (Hotkey& hotkey : hotkeys_) {
                if (hotkey.keycode == event.xkey.keycode) hotkey.held = false;
            }
            return std::nullopt;
        }
        case MappingNotify:
            XRefreshKeyboardMapping(&event.xmapping);
            if (event.xmapping.request != MappingPointer) follow_keyboard_mapping();
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

HotkeyWakeReason X11HotkeyRegistrar::wait() {
    Display* display = connection_.get();
    const int x_fd = XConnectionNumber(display);
    for (;;) {
        // Events already read into Xlib's queue would not show on the socket.
        while (!connection_.broken() && XPending(display) > 0) {
            if (const auto id = take_event()) return {HotkeyWakeReason::Kind::pressed, *id};
        }
        if (connection_.broken()) return {HotkeyWakeReason::Kind::closed, 0};
        std::array<pollfd, 2> fds{{{x_fd, POLLIN, 0}, {wake_.get(), POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return {HotkeyWakeReason::Kind::closed, 0};
        }
        if ((fds[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            if (::read(wake_.get(), &count, sizeof count) < 0) {
                // Only an empty counter refuses, and it was readable: nothing to do.
            }
            return {HotkeyWakeReason::Kind::woken, 0};
        }
        // A hang-up shows as an error on the next read, which marks the connection broken.
        if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0)
            return {HotkeyWakeReason::Kind::closed, 0};
    }
}

void X11HotkeyRegistrar::post_wake() {
    const std::uint64_t one = 1;
    if (::write(wake_.get(), &one, sizeof one) < 0) {
        // Only a counter already at its maximum refuses, and that is already a wake-up.
    }
}

std::unique_ptr<HotkeyRegistrar> make_x11_hotkey_registrar(const std::string& display_name) {
    auto registrar = X11HotkeyRegistrar::open(display_name);
    // Filled in one place: g++ 12 at -O2 misreads a return of the moved-out value as freeing
    // the expected's own storage.
    std::unique_ptr<HotkeyRegistrar> result;
    if (registrar) {
        result = std::move(*registrar);
    } else {
        result = std::make_unique<UnavailableHotkeyRegistrar>(std::move(registrar.error()));
    }
    return result;
}

}  // namespace nimbrel::linux_desktop
