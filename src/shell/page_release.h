#pragma once

#include <chrono>

namespace nimbrel {

// How long the window stays hidden before the page's web processes are let go, from
// NIMBREL_PAGE_RELEASE_SECONDS (0: never; at most a day). A web view holds over 100 MB, half
// of the program's memory, for a window that may stay hidden all day; three minutes keep the
// page ready through a stretch of work; the first show after a longer hide loads it again,
// which takes 0.3 to 1 s depending on the machine.
std::chrono::seconds page_release_delay();

}  // namespace nimbrel
