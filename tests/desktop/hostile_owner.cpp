// "Another program" that misbehaves as the clipboard's owner, for the desktop tests. It owns
// the clipboard, prints "ready" and serves (badly) until it loses the clipboard or is killed.
// Usage: nimbrel_hostile_owner MODE, where MODE is
//   silent        never answers any request, not even for the list of targets
//   targets-only  lists UTF8_STRING but never sends it
//   incr-stall    starts sending the text in pieces (INCR), sends one and then stops
//   incr-endless  announces a small text in pieces and never stops sending
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int ignore_errors(Display*, XErrorEvent*) {
    return 0;  // a requestor's window may be gone by the time a piece is written
}

void notify(Display* display, const XSelectionRequestEvent& request, Atom property) {
    XEvent answer{};
    answer.xselection.type = SelectionNotify;
    answer.xselection.requestor = request.requestor;
    answer.xselection.selection = request.selection;
    answer.xselection.target = request.target;
    answer.xselection.property = property;
    answer.xselection.time = request.time;
    XSendEvent(display, request.requestor, False, NoEventMask, &answer);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "silent" && mode != "targets-only" && mode != "incr-stall" &&
        mode != "incr-endless") {
        std::fprintf(stderr, "usage: %s silent|targets-only|incr-stall|incr-endless\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    XSetErrorHandler(&ignore_errors);
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    if (XGetSelectionOwner(display, clipboard) != window) {
        std::fputs("cannot own the clipboard\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);

    const std::string piece(256 * 1024, 'x');
    Window requestor = None;
    Atom property = None;
    int pieces_sent = 0;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionClear) return 0;
        if (event.type == SelectionRequest && mode != "silent") {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            if (request.target == targets) {
                const Atom offered[] = {targets, utf8};
                XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(offered),
                                2);
                notify(display, request, request.property);
            } else if (request.target == utf8 && mode != "targets-only") {
                // The pieces follow each deletion of the property by the requestor.
                requestor = request.requestor;
                property = request.property;
                pieces_sent = 0;
                XSelectInput(display, requestor, PropertyChangeMask);
                const long announced = 1024;
                XChangeProperty(display, requestor, property, incr, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&announced), 1);
                notify(display, request, property);
            }
        } else if (event.type == PropertyNotify && event.xproperty.window == requestor &&
                   event.xproperty.atom == property && event.xproperty.state == PropertyDelete) {
            if (mode == "incr-stall" && pieces_sent == 1) continue;
            XChangeProperty(display, requestor, property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(piece.data()),
                            static_cast<int>(piece.size()));
            ++pieces_sent;
        }
        XFlush(display);
    }
}
