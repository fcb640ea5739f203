#pragma once

// How a Windows program's arguments are written into its one command-line string, so that
// the C runtime's parser (and CommandLineToArgvW) reads back exactly the same arguments.
// Pure string work, built and tested everywhere.

#include <span>
#include <string>
#include <string_view>

namespace nimbrel {

// One argument: unchanged when it has no space, tab, newline or double quote (and is not
// empty); otherwise in double quotes, each quote escaped with a backslash and backslashes
// doubled where they come before a quote or the closing quote.
std::string quote_windows_argument(std::string_view argument);

// The program (as the first argument) and its arguments, joined with single spaces.
std::string windows_command_line(std::string_view program, std::span<const std::string> arguments);

}  // namespace nimbrel
