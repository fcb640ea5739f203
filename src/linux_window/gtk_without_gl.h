#pragma once

namespace nimbrel::linux_desktop {

// gtk_init_check for a process that never draws with OpenGL. The web process draws the page on
// the CPU (hardware acceleration is off) and this process only shows its pixels, yet GTK and
// WebKit would each load Mesa here: its driver's relocated pages (libLLVM's most of all) cost
// about 25 MiB for as long as the program runs, and loading them delays the first window.
// Only this process goes without: the processes it starts later see the environment as it was.
// Main thread, before any other GTK or WebKit call.
bool init_gtk_without_gl(int* argc, char*** argv);

}  // namespace nimbrel::linux_desktop
