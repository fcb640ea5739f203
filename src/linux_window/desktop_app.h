#pragma once

namespace nimbrel::linux_desktop {

// The program on a Linux X11 desktop: the single-instance guard, GTK and the web view, the
// start-up sequence, then the main loop until the user quits. Answers the exit status.
int run(int argc, char** argv);

}  // namespace nimbrel::linux_desktop
