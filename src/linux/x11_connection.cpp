#include "linux/x11_connection.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <utility>

namespace nimbrel::linux_desktop {
namespace {

// Xlib calls this after the process's I/O error handler, if that returns, in place of ending
// the process. Returning leaves the connection marked dead.
void mark_broken(Display* /*display*/, void* broken) {
    *static_cast<bool*>(broken) = true;
}

}  // namespace

void X11Connection::Closer::operator()(Display* display) const {
    XCloseDisplay(display);
}

X11Connection::X11Connection(std::unique_ptr<bool> broken,
                             std::unique_ptr<_XDisplay, Closer> display)
    : broken_(std::move(broken)), display_(std::move(display)) {}

std::expected<X11Connection, std::string> X11Connection::open(const std::string& display_name) {
    const char* name = display_name.empty() ? nullptr : display_name.c_str();
    std::unique_ptr<_XDisplay, Closer> display(XOpenDisplay(name));
    if (display == nullptr) {
        const char* shown = XDisplayName(name);
        return std::unexpected("cannot open X display \"" +
                               std::string(shown != nullptr ? shown : "") + "\"");
    }
    auto broken = std::make_unique<bool>(false);
    XSetIOErrorExitHandler(display.get(), mark_broken, broken.get());
    return X11Connection(std::move(broken), std::move(display));
}

}  // namespace nimbrel::linux_desktop
