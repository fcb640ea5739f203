#include "linux/x11_input.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "linux/x11_connection.h"
#include "linux/x11_error_trap.h"

namespace nimbrel::linux_desktop {
namespace {

struct XFreeDeleter {
    void operator()(unsigned char* data) const { XFree(data); }
};

// A property's 32-bit items (Xlib hands them over as longs), when it has the expected type.
std::optional<std::vector<unsigned long>> long_property(Display* display, Window window,
                                                        Atom property, Atom type, long max_items) {
    Atom actual_type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, max_items, False, type, &actual_type,
                           &format, &count, &left, &data) != Success) {
        return std::nullopt;
    }
    const std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
    if (actual_type != type || format != 32 || data == nullptr) return std::nullopt;
    std::vector<unsigned long> items(count);
    std::memcpy(items.data(), data, count * sizeof(unsigned long));
    return items;
}

std::optional<Window> window_property(Display* display, Window window, Atom property) {
    const auto items = long_property(display, window, property, XA_WINDOW, 1);
    if (!items || items->size() != 1) return std::nullopt;
    return items->front();
}

bool has_property(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType,
                                          &type, &format, &count, &left, &data);
    if (data != nullptr) XFree(data);
    return status == Success && type != None;
}

// Whether a running window manager follows the EWMH conventions for `feature`. The check
// window proves it runs: a manager that has gone can leave its root properties behind.
bool window_manager_supports(Display* display, Window root, Atom feature) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const auto manager = window_property(display, root, check);
    if (!manager || *manager == None) return false;
    if (window_property(display, *manager, check) != manager) return false;
    constexpr long kMaxAtoms = 4096;
    const auto supported = long_property(
        display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM, kMaxAtoms);
    return supported && std::ranges::find(*supported, feature) != supported->end();
}

// The program window a window belongs to: the nearest ancestor a window manager marked as a
// client (WM_STATE), or without one the ancestor just below the root.
WindowHandle top_level_of(Display* display, Window window) {
    const Atom wm_state = XInternAtom(display, "WM_STATE", False);
    for (;;) {
        if (has_property(display, window, wm_state)) return window;
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
        if (children != nullptr) XFree(children);
        if (parent == None) return 0;  // the root itself
        if (parent == root) return window;
        window = parent;
    }
}

bool keys_held(Display* display) {
    std::array<char, 32> keys{};
    XQueryKeymap(display, keys.data());
    return std::ranges::any_of(keys, [](char bits) { return bits != 0; });
}

void wait_until_keys_released(Display* display) {
    constexpr std::chrono::milliseconds kLimit{1000};
    constexpr std::chrono::milliseconds kStep{10};
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (keys_held(display) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kStep);
    }
}

// What a failed paste says; the entry stays on the clipboard in every case.
constexpr std::string_view kNoDisplay = "Cannot reach the X display: nothing was pasted";
constexpr std::string_view kNoXTest =
    "The X server cannot take typed keys (no XTest): nothing was pasted";
constexpr std::string_view kNoReceiver =
    "No window has the keyboard focus: nothing was pasted (the entry is on the clipboard)";
constexpr std::string_view kNoKeys =
    "The keyboard map has no key for Shift or Insert and no spare key: nothing was pasted";
constexpr std::string_view kRefused = "The X server refused the paste keys";

// Where typed keys go now: the focused window, or where the focus is the root or follows the
// pointer, the window under the pointer; None when they would reach no window.
Window key_receiver(Display* display) {
    Window focus = None;
    int revert_to = 0;
    XGetInputFocus(display, &focus, &revert_to);
    const Window root = XDefaultRootWindow(display);
    if (focus != PointerRoot && focus != root) return focus;
    Window pointer_root = None;
    Window child = None;
    int root_x = 0;
    int root_y = 0;
    int x = 0;
    int y = 0;
    unsigned int buttons = 0;
    if (XQueryPointer(display, root, &pointer_root, &child, &root_x, &root_y, &x, &y, &buttons) ==
        False) {
        return None;
    }
    return child;
}

// A key code that types `keysym`: the keyboard's own, or else a spare code (one without any
// symbol) bound to it. A virtual keyboard's small keymap may have no Insert key.
//
// A borrowed code stays bound: a receiver using Xlib's keyboard extension fetches a changed
// keymap only when it next looks a key up, which on a busy machine can be after a change back
// made right after the keys, so that it would read the key as no key at all. The program gives
// the code back when it ends (see X11Input's destructor).
class KeyFor {
  public:
    KeyFor(Display* display, KeySym keysym) : display_(display) {
        code_ = XKeysymToKeycode(display, keysym);
        if (code_ != 0) return;
        code_ = spare_code();
        if (code_ == 0) return;
        borrowed_ = true;
        XChangeKeyboardMapping(display, code_, 1, &keysym, 1);
        XSync(display, False);
    }
    KeyFor(const KeyFor&) = delete;
    KeyFor& operator=(const KeyFor&) = delete;

    KeyCode code() const { return code_; }
    // Whether the code was a spare one, bound here.
    bool borrowed() const { return borrowed_; }

  private:
    KeyCode spare_code() const {
        int first = 0;
        int last = 0;
        XDisplayKeycodes(display_, &first, &last);
        int per_code = 0;
        KeySym* map =
            XGetKeyboardMapping(display_, static_cast<KeyCode>(first), last - first + 1, &per_code);
        if (map == nullptr) return 0;
        KeyCode spare = 0;
        for (int code = last; code >= first && spare == 0; --code) {
            const KeySym* symbols = map + static_cast<std::ptrdiff_t>(code - first) * per_code;
            if (std::all_of(symbols, symbols + per_code,
                            [](KeySym symbol) { return symbol == NoSymbol; })) {
                spare = static_cast<KeyCode>(code);
            }
        }
        XFree(map);
        return spare;
    }

    Display* display_;
    KeyCode code_ = 0;
    bool borrowed_ = false;
};

}  // namespace

X11Input::X11Input(std::string display_name, std::function<void()> before_paste)
    : display_name_(std::move(display_name)), before_paste_(std::move(before_paste)) {}

X11Input::~X11Input() {
    const std::lock_guard lock(borrowed_mutex_);
    if (borrowed_.empty()) return;
    const auto connection = X11Connection::open(display_name_);
    if (!connection) return;
    Display* display = connection->get();
    for (const auto& [code, keysym] : borrowed_) {
        // Only while nobody bound the code to something else meanwhile.
        int per_code = 0;
        KeySym* bound = XGetKeyboardMapping(display, static_cast<KeyCode>(code), 1, &per_code);
        const bool still_ours = bound != nullptr && per_code > 0 && bound[0] == keysym;
        if (bound != nullptr) XFree(bound);
        if (!still_ours) continue;
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(display, static_cast<KeyCode>(code), 1, &none, 1);
    }
    XSync(display, False);
}

WindowHandle X11Input::foreground_window() {
    const auto connection = X11Connection::open(display_name_);
    if (!connection) return 0;
    Display* display = connection->get();
    const Window root = XDefaultRootWindow(display);
    XErrorTrap trap(display);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    if (window_manager_supports(display, root, active)) {
        return window_property(display, root, active).value_or(None);
    }
    Window focus = None;
    int revert_to = 0;
    XGetInputFocus(display, &focus, &revert_to);
    if (focus == None || focus == PointerRoot || focus == root) return 0;
    return top_level_of(display, focus);
}

void X11Input::activate_window(WindowHandle window) {
    if (window == 0) return;
    const auto connection = X11Connection::open(display_name_);
    if (!connection) return;
    Display* display = connection->get();
    const Window root = XDefaultRootWindow(display);
    const Window target = window;
    // The window may have gone meanwhile; the trap keeps that from ending the program.
    XErrorTrap trap(display);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    if (window_manager_supports(display, root, active)) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = active;
        event.xclient.format = 32;
        // Source 2, a pager: the user asked for the switch, so focus-stealing rules do not
        // apply.
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        return;
    }
    XRaiseWindow(display, target);
    XSetInputFocus(display, target, RevertToParent, CurrentTime);
}

std::expected<void, std::string> X11Input::send_paste_keys() {
    const auto connection = X11Connection::open(display_name_);
    if (!connection) return std::unexpected(std::string(kNoDisplay));
    Display* display = connection->get();
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (XTestQueryExtension(display, &event_base, &error_base, &major, &minor) == False) {
        return std::unexpected(std::string(kNoXTest));
    }
    // XTest takes keys whether or not a window will get them: a Wayland window in front, or
    // no window at all, would make a paste that reached nobody look like a success.
    if (key_receiver(display) == None) return std::unexpected(std::string(kNoReceiver));
    const KeyFor shift(display, XK_Shift_L);
    const KeyFor insert(display, XK_Insert);
    for (const auto& [key, keysym] : {std::pair{&shift, XK_Shift_L}, {&insert, XK_Insert}}) {
        if (!key->borrowed()) continue;
        const std::lock_guard lock(borrowed_mutex_);
        borrowed_.emplace_back(key->code(), keysym);
    }
    if (shift.code() == 0 || insert.code() == 0) return std::unexpected(std::string(kNoKeys));
    if (before_paste_) before_paste_();
    wait_until_keys_released(display);

    XErrorTrap trap(display);
    constexpr std::array<std::pair<bool, bool>, 4> kEvents = {{
        {true, true},    // Shift down
        {false, true},   // Insert down
        {false, false},  // Insert up
        {true, false},   // Shift up
    }};
    bool accepted = true;
    for (const auto& [is_shift, down] : kEvents) {
        accepted = XTestFakeKeyEvent(display, is_shift ? shift.code() : insert.code(),
                                     down ? True : False, CurrentTime) != 0 &&
                   accepted;
    }
    XSync(display, False);
    if (!accepted || trap.first_error()) return std::unexpected(std::string(kRefused));
    return {};
}

}  // namespace nimbrel::linux_desktop
