#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel::windows_desktop {

// Whether `flag` is one of the arguments.
bool has_flag(const std::vector<std::string>& arguments, std::string_view flag);

// Answers the arguments that ask something of Nimbrel rather than start it (--help,
// --version, a command such as `list` or `paste 3`): through the running instance's pipe, or
// from the files when none runs. Prints the answer and gives the exit status; nothing, without
// printing, when the arguments start the program.
std::optional<int> answer_command_line(const std::vector<std::string>& arguments);

}  // namespace nimbrel::windows_desktop
