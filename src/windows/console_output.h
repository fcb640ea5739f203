#pragma once

#include <windows.h>

#include <string_view>

namespace nimbrel::windows_desktop {

// Writes UTF-8 text to standard output or standard error (STD_OUTPUT_HANDLE,
// STD_ERROR_HANDLE): to a console as UTF-16 (WriteConsoleW), whatever its code page, which
// stays as the user set it; to a pipe or a file as the UTF-8 bytes.
void write_standard(DWORD which, std::string_view text);

// A GUI program has no console: its output goes to the console of the prompt that started
// it, when there is one, and stays where it was sent otherwise (a pipe, a file).
void attach_parent_console();

}  // namespace nimbrel::windows_desktop
