#pragma once

// "Another program" owning the X CLIPBOARD, well-behaved or not, in plain Xlib on a connection
// of its own: serves one UTF8_STRING text, whole or in pieces (INCR), or misbehaves in one of
// the ways real owners do. Used by the reader's tests in-process and by the desktop tests as
// the nimbrel_hostile_owner program.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <thread>

namespace nimbrel::testing {

class SelectionOwner {
  public:
    enum class Mode {
        serve,         // answers TARGETS and the text
        silent,        // never answers any request, not even for the list of targets
        targets_only,  // lists UTF8_STRING but never sends it
        incr_stall,    // starts sending the text in pieces, sends one and then stops
        incr_endless,  // announces a small text in pieces and never stops sending
    };

    // Texts longer than `piece` go in pieces of that size. Owns the clipboard once made, or
    // `owns()` is false.
    SelectionOwner(Mode mode, std::string text, std::size_t piece = 256 * 1024)
        : mode_(mode), text_(std::move(text)), piece_(piece) {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        targets_ = XInternAtom(display_, "TARGETS", False);
        utf8_ = XInternAtom(display_, "UTF8_STRING", False);
        incr_ = XInternAtom(display_, "INCR", False);
        XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
        owns_ = XGetSelectionOwner(display_, clipboard_) == window_;
        XSync(display_, False);
    }
    ~SelectionOwner() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    SelectionOwner(const SelectionOwner&) = delete;
    SelectionOwner& operator=(const SelectionOwner&) = delete;

    bool owns() const { return owns_; }

    // Answers each request only `delay` after it came, one after the other, as an owner that
    // makes its data on request (a picture encoded) on a busy machine does.
    void answer_late(std::chrono::milliseconds delay) { delay_ = delay; }

    // What the process should use as its X error handler: a requestor's window may be gone by
    // the time a piece is written, which is no reason to end.
    static int ignore_errors(Display*, XErrorEvent*) { return 0; }

    // Serves requests until `stop` is set (checked every 20 ms) or the clipboard is lost.
    void serve(const std::atomic<bool>& stop) {
        serve_while([&stop] { return !stop.load(); }, 20);
    }

    // Serves requests for `milliseconds`, then takes the clipboard anew with `next`, as a
    // program copying one text after another does.
    void serve_then_copy(int milliseconds, std::string next) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        serve_while([until] { return std::chrono::steady_clock::now() < until; }, 1);
        text_ = std::move(next);
        transfers_.clear();
        XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
        owns_ = XGetSelectionOwner(display_, clipboard_) == window_;
    }

  private:
    template <typename Going>
    void serve_while(Going going, int poll_milliseconds) {
        while (going() && owns_) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                handle(event);
            }
            pollfd readable{ConnectionNumber(display_), POLLIN, 0};
            (void)poll(&readable, 1, poll_milliseconds);
        }
    }

    struct Transfer {
        Atom property = None;
        std::size_t sent = 0;
        int pieces = 0;
    };

    void notify(const XSelectionRequestEvent& request, Atom property) {
        XEvent answer{};
        answer.xselection.type = SelectionNotify;
        answer.xselection.requestor = request.requestor;
        answer.xselection.selection = request.selection;
        answer.xselection.target = request.target;
        answer.xselection.property = property;
        answer.xselection.time = request.time;
        XSendEvent(display_, request.requestor, False, NoEventMask, &answer);
    }

    void put(Window window, Atom property, Atom type, const char* bytes, std::size_t size) {
        XChangeProperty(display_, window, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes), static_cast<int>(size));
    }

    void handle(const XEvent& event) {
        if (event.type == SelectionClear) {
            owns_ = false;
        } else if (event.type == SelectionRequest && mode_ != Mode::silent) {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            std::this_thread::sleep_for(delay_);
            if (request.target == targets_) {
                const Atom offered[] = {targets_, utf8_};
                XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(offered),
                                2);
                notify(request, request.property);
            } else if (request.target != utf8_ || mode_ == Mode::targets_only) {
                if (request.target != utf8_) notify(request, None);
            } else if (mode_ == Mode::serve && text_.size() <= piece_) {
                put(request.requestor, request.property, utf8_, text_.data(), text_.size());
                notify(request, request.property);
            } else {
                // The pieces follow each deletion of the property by the requestor.
                transfers_[request.requestor] = Transfer{request.property};
                XSelectInput(display_, request.requestor, PropertyChangeMask);
                const long announced = mode_ == Mode::incr_endless ? 1024 : long(text_.size());
                XChangeProperty(display_, request.requestor, request.property, incr_, 32,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(&announced),
                                1);
                notify(request, request.property);
            }
        } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
            const auto found = transfers_.find(event.xproperty.window);
            if (found == transfers_.end() || found->second.property != event.xproperty.atom) {
                return;
            }
            Transfer& transfer = found->second;
            if (mode_ == Mode::incr_stall && transfer.pieces == 1) return;
            if (mode_ == Mode::incr_endless) {
                const std::string filler(piece_, 'x');
                put(found->first, transfer.property, utf8_, filler.data(), filler.size());
            } else {
                const std::size_t size = std::min(piece_, text_.size() - transfer.sent);
                put(found->first, transfer.property, utf8_, text_.data() + transfer.sent, size);
                transfer.sent += size;
                if (size == 0) transfers_.erase(found);  // the empty piece ends it
            }
            if (transfers_.contains(event.xproperty.window)) ++transfer.pieces;
        }
        XFlush(display_);
    }

    const Mode mode_;
    std::string text_;
    const std::size_t piece_;
    Display* display_ = nullptr;
    Window window_ = None;
    Atom clipboard_ = None, targets_ = None, utf8_ = None, incr_ = None;
    bool owns_ = false;
    std::chrono::milliseconds delay_{0};
    std::map<Window, Transfer> transfers_;
};

}  // namespace nimbrel::testing
