#pragma once

#include <expected>
#include <string>

#include "platform/system_services.h"

namespace nimbrel::linux_desktop {

// Child programs are started with posix_spawnp: no shell, the program looked up on PATH when
// it has no '/', each argument one argv entry. The child gets /dev/null as its input, this
// process's output streams, every signal at its default with none blocked, and no descriptor
// above 2. Errors are the system's own descriptions ("No such file or directory").

// Starts the program and waits for it: its exit status, or 128 + the signal number when a
// signal ended it (as shells report it).
std::expected<int, std::string> run_child_and_wait(const ProcessRequest& request);

// Starts the program in a session of its own and lets it run; a small thread waits for its
// end so that it does not stay behind as a zombie.
std::expected<void, std::string> start_detached_child(const ProcessRequest& request);

}  // namespace nimbrel::linux_desktop
