#pragma once

#include <string>
#include <vector>

namespace nimbrel::windows_desktop {

// The program on Windows: the single-instance guard, the start-up sequence, then the message
// loop until the user quits. Until the web view window exists, the program runs as with
// --headless: everything but the window. Answers the exit status.
int run(const std::vector<std::string>& arguments);

}  // namespace nimbrel::windows_desktop
