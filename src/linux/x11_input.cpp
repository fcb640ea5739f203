#include "linux/x11_input.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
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

}  // namespace

X11Input::X11Input(std::string display_name, std::function<void()> before_paste)
    : display_name_(std::move(display_name)), before_paste_(std::move(before_paste)) {}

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

std::uint32_t X11Input::send_paste_keys() {
    const auto connection = X11Connection::open(display_name_);
    if (!connection) return 0;
    Display* display = connection->get();
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (XTestQueryExtension(display, &event_base, &error_base, &major, &minor) == False) return 0;
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode insert = XKeysymToKeycode(display, XK_Insert);
    if (shift == 0 || insert == 0) return 0;
    if (before_paste_) before_paste_();
    wait_until_keys_released(display);

    XErrorTrap trap(display);
    constexpr std::array<std::pair<bool, bool>, 4> kEvents = {{
        {true, true},    // Shift down
        {false, true},   // Insert down
        {false, false},  // Insert up
        {true, false},   // Shift up
    }};
    std::uint32_t accepted = 0;
    for (const auto& [is_shift, down] : kEvents) {
        if (XTestFakeKeyEvent(display, is_shift ? shift : insert, down ? True : False,
                              CurrentTime) != 0) {
            ++accepted;
        }
    }
    XFlush(display);
    // A refusal cannot be pinned on one event: then none is counted as taken.
    if (trap.first_error()) return 0;
    return accepted;
}

}  // namespace nimbrel::linux_desktop
