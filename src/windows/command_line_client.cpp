/*
 * Decides whether the arguments ask a question or start the program, and prints the answer to a
 * question. The help and version flags are settled here. A parsed command goes with its raw
 * arguments to the running instance, and settle_command_line turns the outcome into text or an
 * error. Text goes to standard output with status 0, errors to standard error with status 1.
 */
#include "windows/command_line_client.h"

#include <algorithm>
#include <string_view>

#include "build_config.h"
#include "commands/command_line.h"
#include "windows/console_output.h"
#include "windows/win32_instance.h"
#include "windows/win32_system.h"

namespace nimbrel::windows_desktop {
bool has_flag(const std::vector<std::string>& arguments, std::string_view flag) {
    return std::ranges::find(arguments, flag) != arguments.end();
}

namespace {

int ask(const std::vector<std::string>& arguments, const CommandLineRequest& request) {
    Win32SystemServices system;
    const CommandLineAnswer answer = settle_command_line(
        ask_running_instance(build::kAppIdentifier, arguments), request, system);
    if (!answer) {
        write_standard(STD_ERROR_HANDLE, command_line_error(answer.error(), system) + "\n");
        return 1;
    }
    write_standard(STD_OUTPUT_HANDLE, *answer);
    return 0;
}

}  // namespace

std::optional<int> answer_command_line(const std::vector<std::string>& arguments) {
    // Flags match as whole arguments at any position and are tested before parsing, so `list
    // --help` prints the usage.
    if (has_flag(arguments, "--help") || has_flag(arguments, "-h")) {
        write_standard(STD_OUTPUT_HANDLE, kCommandLineUsage);
        return 0;
    }
    if (has_flag(arguments, "--version")) {
        write_standard(STD_OUTPUT_HANDLE, "Nimbrel " + std::string(build::kVersion) + "\n");
        return 0;
    }
    auto command_line = parse_command_line(arguments);
    // An empty optional means the arguments are no command and start the program; an error inside
    // it means a command that could not be parsed.
    if (!command_line) return std::nullopt;
    if (!*command_line) {
        Win32SystemServices system;
        write_standard(STD_ERROR_HANDLE,
                       "nimbrel: " + command_line_error(command_line->error(), system) + "\n");
        return 1;
    }
    return ask(arguments, **command_line);
}

}  // namespace nimbrel::windows_desktop
