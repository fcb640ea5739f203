// A window for the desktop tests to type into. It prints "ready <window id>" once mapped, one
// line "key <modifiers+>name" per key press, and on Ctrl+V or Shift+Insert (as GTK and Qt
// programs do) the clipboard's text as "paste <text>" (backslash, newline and carriage return
// written as \\, \n and \r) or "paste-failed" when the clipboard has no text to give. It ends on
// SIGTERM, SIGINT or when the window is closed. Standalone on purpose: the tests start it as
// "another program".
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <string>

namespace {

// A single event loop waits on the X connection and a signal descriptor together and prints a line
// for what arrives. A paste spans several events: the key press asks the clipboard's owner for
// text, the answer lands in a property of this window, and take_property() reads and deletes it
// there. Short text is printed at once; for a long one `receiving_pieces` and `pieces` carry the
// transfer from event to event until an empty piece ends it.
struct Atoms {
    Atom clipboard;
    Atom utf8_string;
    Atom incr;
    Atom target_property;
    Atom wm_delete_window;
    Atom net_wm_name;
};

// Index 0 asks for the key's unshifted symbol and capitals in its name are lowered, so
// Shift+Insert gives "key shift+insert" and Ctrl+V gives "key ctrl+v" even with CapsLock on.
// Modifiers come in a fixed order.
std::string describe_key(XKeyEvent& event) {
    std::string line = "key ";
    if ((event.state & ControlMask) != 0) line += "ctrl+";
    if ((event.state & ShiftMask) != 0) line += "shift+";
    if ((event.state & Mod1Mask) != 0) line += "alt+";
    if ((event.state & Mod4Mask) != 0) line += "super+";
    const char* name = XKeysymToString(XLookupKeysym(&event, 0));
    if (name == nullptr) return line + "keycode-" + std::to_string(event.keycode);
    for (const char* c = name; *c != '\0'; ++c) {
        line += (*c >= 'A' && *c <= 'Z') ? static_cast<char>(*c - 'A' + 'a') : *c;
    }
    return line;
}

void print_line(const std::string& line) {
    std::fputs((line + '\n').c_str(), stdout);
    std::fflush(stdout);
}

// Doubling the backslash keeps a literal backslash followed by n apart from a real newline: the
// first is printed as \\n, the second as \n, and either way the paste stays on one line.
void print_paste(const std::string& text) {
    std::string line = "paste ";
    for (const char c : text) {
        if (c == '\\') {
            line += "\\\\";
        } else if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else {
            line += c;
        }
    }
    print_line(line);
}

// Takes the whole property off the window; its type tells whether more comes in pieces.
std::string take_property(Display* display, Window window, Atom property, Atom* type) {
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    // The length is counted in 4-byte units, so one call can return up to 256 MiB. The True after
    // it deletes the property once it is read to its end, which an owner sending pieces takes as
    // the request for the next.
    constexpr long kMaxLongs = 1L << 26;
    *type = None;
    if (XGetWindowProperty(display, window, property, 0, kMaxLongs, True, AnyPropertyType, type,
                           &format, &count, &left, &data) != Success) {
        return {};
    }
    std::string bytes;
    // Only 8-bit data is taken as text. An INCR announcement holds 32-bit data, so it yields an
    // empty string and is recognised by `type` alone.
    if (data != nullptr && format == 8) bytes.assign(reinterpret_cast<const char*>(data), count);
    if (data != nullptr) XFree(data);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const char* title = argc > 1 ? argv[1] : "nimbrel-key-sink";
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Blocked signals stay pending for signalfd to report. Unblocked, SIGTERM would end the
    // process by its default action and the loop would never see it.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || signal_fd < 0) {
        std::fputs("key_sink: cannot open the display\n", stderr);
        return 1;
    }
    const Atoms atoms{
        XInternAtom(display, "CLIPBOARD", False),
        XInternAtom(display, "UTF8_STRING", False),
        XInternAtom(display, "INCR", False),
        XInternAtom(display, "NIMBREL_KEY_SINK_PASTE", False),
        XInternAtom(display, "WM_DELETE_WINDOW", False),
        XInternAtom(display, "_NET_WM_NAME", False),
    };
    const int screen = XDefaultScreen(display);
    const Window window =
        XCreateSimpleWindow(display, XDefaultRootWindow(display), 0, 0, 320, 200, 0,
                            XBlackPixel(display, screen), XWhitePixel(display, screen));
    XStoreName(display, window, title);
    const std::string utf8_title(title);
    XChangeProperty(display, window, atoms.net_wm_name, atoms.utf8_string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8_title.data()),
                    static_cast<int>(utf8_title.size()));
    Atom protocols[] = {atoms.wm_delete_window};
    XSetWMProtocols(display, window, protocols, 1);
    // Selected before mapping, so that the MapNotify behind "ready" is not missed. Without
    // PropertyChangeMask the later pieces of a long paste would go unnoticed.
    XSelectInput(display, window, KeyPressMask | StructureNotifyMask | PropertyChangeMask);
    XMapWindow(display, window);
    XFlush(display);

    bool ready = false;
    bool receiving_pieces = false;  // a large paste arrives in pieces (INCR)
    std::string pieces;
    for (;;) {
        // Xlib may already hold events in its own queue, where poll() cannot see them, so the
        // queue is asked first. XPending() also sends buffered requests, such as the conversion
        // asked for below.
        if (XPending(display) == 0) {
            std::array<pollfd, 2> fds{
                {{XConnectionNumber(display), POLLIN, 0}, {signal_fd, POLLIN, 0}}};
            if (poll(fds.data(), fds.size(), -1) < 0) continue;
            if ((fds[1].revents & POLLIN) != 0) break;
            // Readable bytes need not add up to an event. Going round again avoids blocking in
            // XNextEvent(), which does not watch the signal descriptor.
            if (XPending(display) == 0) continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && !ready) {
            ready = true;
            print_line("ready " + std::to_string(window));
        } else if (event.type == KeyPress) {
            print_line(describe_key(event.xkey));
            const KeySym key = XLookupKeysym(&event.xkey, 0);
            const bool ctrl_v = (event.xkey.state & ControlMask) != 0 && key == XK_v;
            const bool shift_insert = (event.xkey.state & ShiftMask) != 0 && key == XK_Insert;
            if (ctrl_v || shift_insert) {
                // This only sends the request; the answer comes later as a SelectionNotify, and
                // other events may be handled in between.
                XConvertSelection(display, atoms.clipboard, atoms.utf8_string,
                                  atoms.target_property, window, event.xkey.time);
            }
        } else if (event.type == SelectionNotify) {
            if (event.xselection.property == None) {
                print_line("paste-failed");
                continue;
            }
            Atom type = None;
            std::string text = take_property(display, window, atoms.target_property, &type);
            if (type == atoms.incr) {
                // Reading the announcement has deleted it, which asks the owner for the first
                // piece. From here on new values of the property count as pieces; before this they
                // are ignored.
                receiving_pieces = true;
                pieces.clear();
            } else if (type == atoms.utf8_string) {
                print_paste(text);
            } else {
                print_line("paste-failed");
            }
        } else if (event.type == PropertyNotify && receiving_pieces &&
                   event.xproperty.atom == atoms.target_property &&
                   event.xproperty.state == PropertyNewValue) {
            Atom type = None;
            const std::string piece = take_property(display, window, atoms.target_property, &type);
            if (!piece.empty()) {
                pieces += piece;
            } else {
                // An empty piece marks the end of the transfer, so the collected text is complete.
                receiving_pieces = false;
                print_paste(pieces);
            }
        } else if (event.type == DestroyNotify ||
                   (event.type == ClientMessage &&
                    static_cast<Atom>(event.xclient.data.l[0]) == atoms.wm_delete_window)) {
            break;
        }
    }
    XCloseDisplay(display);
    close(signal_fd);
    return 0;
}
