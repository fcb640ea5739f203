#pragma once

#include <optional>
#include <string>

struct _XDisplay;  // Xlib's Display

namespace nimbrel::linux_desktop {

// Catches the X errors that one connection's requests cause while the trap lives on this
// thread, where Xlib's default handler would print them and end the process. A window id
// from another program can go stale at any moment, and a key combination may be grabbed by
// someone else, so every request that can fail for reasons outside the program runs under one.
class XErrorTrap {
  public:
    explicit XErrorTrap(_XDisplay* display);
    // Waits for the server to answer what is still outstanding, so that no error of the
    // trapped requests arrives after the trap is gone.
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits for the server to process every request made so far and answers X's own
    // description of the first error among them, e.g. "BadAccess (attempt to access private
    // resource denied)".
    std::optional<std::string> first_error();

  private:
    friend struct XErrorTrapHandler;

    _XDisplay* const display_;
    XErrorTrap* const enclosing_;  // this thread's trap that was innermost before this one
    int error_code_ = 0;           // 0: no error yet
};

}  // namespace nimbrel::linux_desktop
