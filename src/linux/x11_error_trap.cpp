#include "linux/x11_error_trap.h"

#include <X11/Xlib.h>

#include <array>
#include <atomic>
#include <mutex>

namespace nimbrel::linux_desktop {
namespace {

// Xlib keeps one error handler for the whole process, and an error is reported on the thread
// that reads it from its connection: the thread that made the requests, since every
// connection here belongs to one thread. So the traps are found through a thread-local list,
// and the handler itself is shared: it is installed while a trap lives on any thread and the
// handler it replaced is put back when the last one ends. Installing and restoring per trap
// would let two threads' traps undo each other, leaving an error to Xlib's default handler,
// which ends the process.
struct HandlerUse {
    std::mutex mutex;
    int traps = 0;
    std::atomic<XErrorHandler> replaced{nullptr};
};

HandlerUse& handler_use() {
    static HandlerUse use;
    return use;
}

thread_local XErrorTrap* innermost_trap = nullptr;

}  // namespace

struct XErrorTrapHandler {
    static int handle(Display* display, XErrorEvent* error) {
        for (XErrorTrap* trap = innermost_trap; trap != nullptr; trap = trap->enclosing_) {
            if (trap->display_ != display) continue;
            if (trap->error_code_ == 0) trap->error_code_ = error->error_code;
            return 0;
        }
        // Not ours to catch (another thread's connection, or GTK's): what handled it before.
        const XErrorHandler replaced = handler_use().replaced.load();
        return replaced != nullptr ? replaced(display, error) : 0;
    }
};

XErrorTrap::XErrorTrap(Display* display) : display_(display), enclosing_(innermost_trap) {
    HandlerUse& use = handler_use();
    const std::lock_guard lock(use.mutex);
    if (use.traps++ == 0) {
        const XErrorHandler previous = XSetErrorHandler(&XErrorTrapHandler::handle);
        // Someone who trapped errors meanwhile may have put ours back as the one they found.
        if (previous != &XErrorTrapHandler::handle) use.replaced.store(previous);
    }
    innermost_trap = this;
}

XErrorTrap::~XErrorTrap() {
    XSync(display_, False);
    innermost_trap = enclosing_;
    HandlerUse& use = handler_use();
    const std::lock_guard lock(use.mutex);
    if (--use.traps == 0) {
        const XErrorHandler current = XSetErrorHandler(use.replaced.load());
        // GTK puts its own handler in while it traps errors and restores the one it found.
        // If it came in after ours, it stays: it puts ours back when its trap ends, and ours
        // then passes everything on.
        if (current != &XErrorTrapHandler::handle) XSetErrorHandler(current);
    }
}

std::optional<std::string> XErrorTrap::first_error() {
    XSync(display_, False);
    if (error_code_ == 0) return std::nullopt;
    std::array<char, 256> text{};
    XGetErrorText(display_, error_code_, text.data(), static_cast<int>(text.size()));
    return std::string(text.data());
}

}  // namespace nimbrel::linux_desktop
