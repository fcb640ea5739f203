// "Another program" that misbehaves as the clipboard's owner, for the desktop tests. It owns
// the clipboard, prints "ready" and serves (badly) until it loses the clipboard or is killed.
// Usage: nimbrel_hostile_owner silent|targets-only|incr-stall|incr-endless
//        nimbrel_hostile_owner slow MILLISECONDS TEXT
//            serves TEXT, answering each request only MILLISECONDS after it came (an owner
//            encoding a picture on request on a busy machine)
//        nimbrel_hostile_owner storm COUNT MILLISECONDS
//            copies "storm copy 1" ... "storm copy COUNT", one every MILLISECONDS, from one X
//            client (for the benchmarks), then keeps serving the last
#include <cstdio>
#include <cstdlib>
#include <string>

#include "x11/selection_owner.h"

int main(int argc, char** argv) {
    using Mode = nimbrel::testing::SelectionOwner::Mode;
    const std::string name = argc >= 2 ? argv[1] : "";
    XSetErrorHandler(&nimbrel::testing::SelectionOwner::ignore_errors);
    if (name == "storm" && argc == 4) {
        const int count = std::atoi(argv[2]);
        const int interval = std::atoi(argv[3]);
        nimbrel::testing::SelectionOwner owner(Mode::serve, "storm copy 1");
        if (!owner.owns()) return 1;
        std::puts("ready");
        std::fflush(stdout);
        for (int i = 2; i <= count; ++i) {
            owner.serve_then_copy(interval, "storm copy " + std::to_string(i));
        }
        const std::atomic<bool> never{false};
        owner.serve(never);
        return 0;
    }
    if (name == "slow" && argc == 4) {
        nimbrel::testing::SelectionOwner owner(Mode::serve, argv[3]);
        owner.answer_late(std::chrono::milliseconds(std::atoi(argv[2])));
        if (!owner.owns()) return 1;
        std::puts("ready");
        std::fflush(stdout);
        const std::atomic<bool> never{false};
        owner.serve(never);
        return 0;
    }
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
        std::fprintf(stderr,
                     "usage: %s silent|targets-only|incr-stall|incr-endless | storm COUNT MS | "
                     "slow MS TEXT\n",
                     argv[0]);
        return 2;
    }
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
