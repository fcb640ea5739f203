#pragma once

#include <expected>
#include <memory>
#include <string>

struct _XDisplay;  // Xlib's Display; its header's macros stay out of the files including this

namespace nimbrel::linux_desktop {

// A connection of its own to the X server, closed when the object goes. A thread that talks
// to X directly uses one, so that its requests never interleave with another thread's.
class X11Connection {
  public:
    // An empty name means the display in $DISPLAY. Fails with a text naming the display.
    static std::expected<X11Connection, std::string> open(const std::string& display_name);

    _XDisplay* get() const { return display_.get(); }
    // The server went away or the connection broke; Xlib's calls on it do nothing from then
    // on. Only seen when the process's I/O error handler returns: Xlib's own and GTK's end the
    // process, which the loss of the display ends anyway.
    bool broken() const { return *broken_; }

  private:
    struct Closer {
        void operator()(_XDisplay* display) const;
    };
    X11Connection(std::unique_ptr<bool> broken, std::unique_ptr<_XDisplay, Closer> display);

    // Declared first so that it outlives the display whose handler writes it.
    std::unique_ptr<bool> broken_;
    std::unique_ptr<_XDisplay, Closer> display_;
};

}  // namespace nimbrel::linux_desktop
