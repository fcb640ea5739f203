// "Another program" that misbehaves as the clipboard's owner, for the desktop tests. It owns
// the clipboard, prints "ready" and serves (badly) until it loses the clipboard or is killed.
// Usage: nimbrel_hostile_owner silent|targets-only|incr-stall|incr-endless
#include <cstdio>
#include <string>

#include "x11/selection_owner.h"

int main(int argc, char** argv) {
    using Mode = nimbrel::testing::SelectionOwner::Mode;
    const std::string name = argc == 2 ? argv[1] : "";
    Mode mode;
    if (name == "silent") {
        mode = Mode::silent;
    } else if (name == "targets-only") {
        mode = Mode::targets_only;
    } else if (name == "incr-stall") {
        mode = Mode::incr_stall;
    } else if (name == "incr-endless") {
        mode = Mode::incr_endless;
    } else {
        std::fprintf(stderr, "usage: %s silent|targets-only|incr-stall|incr-endless\n", argv[0]);
        return 2;
    }
    XSetErrorHandler(&nimbrel::testing::SelectionOwner::ignore_errors);
    nimbrel::testing::SelectionOwner owner(mode, std::string(4096, 'x'));
    if (!owner.owns()) {
        std::fputs("cannot own the clipboard\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    const std::atomic<bool> never{false};
    owner.serve(never);
    return 0;
}
