#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/command_interface.h"
#include "platform/system_services.h"

namespace nimbrel {

// `nimbrel <command> ...`: what a script or a desktop shortcut asks of the running program.
struct CommandLineRequest {
    enum class Action { toggle, show, hide, quit, command };
    Action action = Action::command;
    std::string command;    // for Action::command: list_items, copy_item, paste_item, clear_history
    std::string args_json;  // its arguments
    bool json = false;      // list: the command's JSON answer instead of lines
};

// What the user reads: the text for the standard output, or an error for the standard error
// stream (then the exit status is 1).
using CommandLineAnswer = std::expected<std::string, std::string>;

inline constexpr std::string_view kCommandLineUsage =
    "Usage: nimbrel [--hidden | --headless]\n"
    "       nimbrel --help | --version\n"
    "       nimbrel toggle | show | hide | quit\n"
    "       nimbrel list [--limit N] [--category C] [--search TEXT] [--json]\n"
    "       nimbrel copy ID | paste ID\n"
    "       nimbrel clear [--category C]\n"
    "\n"
    "Nimbrel keeps a history of what you copy. Started without a command it runs in the\n"
    "background with a tray icon; Alt+V shows or hides its window, Alt+1 pastes the pinned\n"
    "entry. Starting it again brings the running one to the front.\n"
    "\n"
    "The commands talk to the running program (list also reads the history when it is not\n"
    "running). Bind `nimbrel toggle` to a shortcut where the desktop keeps global hotkeys to\n"
    "itself (GNOME or KDE on Wayland).\n"
    "  toggle, show, hide  the window\n"
    "  quit                end the program\n"
    "  list                entries, newest first: id, kind, a one-line summary\n"
    "                      (categories: all, text, image, link, file, fav)\n"
    "  copy ID             put the entry on the clipboard\n"
    "  paste ID            paste the entry into the window in front\n"
    "  clear               delete the entries of a category (all by default) but favourites\n"
    "  --hidden            start in the tray without showing the window (at login)\n"
    "  --headless          run without the window: record, answer commands and hotkeys\n"
    "  -h, --help          show this text;  --version  show the version\n";

// The options a start of the program takes (--help and --version are answered before).
inline constexpr std::array<std::string_view, 3> kStartOptions = {"--headless", "--hidden",
                                                                  "--automation"};

inline constexpr std::string_view kNotRunning = "Nimbrel is not running";

// Reads the arguments after the program's name. Nothing when they name no command (a plain
// start); an error text for a command given wrongly.
std::optional<std::expected<CommandLineRequest, std::string>> parse_command_line(
    std::span<const std::string> arguments);

// The answer to show for a command's JSON value: list entries as lines (or the JSON itself),
// the number a clear removed, nothing for the others. The program's own words in the lines (a
// picture's summary) are in `language`.
std::string format_command_answer(const CommandLineRequest& request, std::string_view value_json,
                                  std::string_view language);

// Carries out a request in the running program and hands the answer to `reply`, at once for
// the window actions (call it on the thread that owns the window) or from a command worker.
void serve_command_line(Application& app, CommandInterface& commands,
                        const CommandLineRequest& request,
                        std::function<void(CommandLineAnswer)> reply);

// `list` while the program is not running: the history read from `data_dir`, which is not
// changed (no repair, no saving).
CommandLineAnswer list_without_program(const std::filesystem::path& data_dir,
                                       const CommandLineRequest& request);

// An error as the command line prints it, in the language the user chose in the program
// (English until one is chosen).
std::string command_line_error(std::string_view error, SystemServices& system);

// The answer when no instance of the program runs: `list` reads the history from the data
// folder `system` names; every other command needs the program ("Nimbrel is not running").
CommandLineAnswer answer_without_program(const CommandLineRequest& request, SystemServices& system);

// What the command line prints: the running instance's answer (`ok` and `text`) when one
// answered, else answer_without_program's.
template <typename InstanceAnswer>
CommandLineAnswer settle_command_line(std::optional<InstanceAnswer> asked,
                                      const CommandLineRequest& request, SystemServices& system) {
    if (!asked) return answer_without_program(request, system);
    if (asked->ok) return std::move(asked->text);
    return std::unexpected(std::move(asked->text));
}

}  // namespace nimbrel
