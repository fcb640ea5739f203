#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "commands/command_args.h"
#include "shell/app_state.h"

namespace nimbrel {

// A command's answer: a JSON value as text, or one message for the user.
using CommandResult = std::expected<std::string, std::string>;

struct CommandContext {
    Application& app;
    AppState& state;
};

struct CommandEntry {
    std::string_view name;
    CommandResult (*run)(CommandContext& context, const CommandArgs& args);
};

// The command groups, each defined beside its commands.
std::span<const CommandEntry> history_commands();
std::span<const CommandEntry> settings_commands();
std::span<const CommandEntry> utility_commands();
std::span<const CommandEntry> update_commands();  // commands/update_commands.cpp

// The page's way into the back end: a command by name with a JSON object of arguments.
// Every command runs on a pool of workers, so a command that waits (for the clipboard, the
// hotkey thread, a download) never holds the thread that called it.
class CommandInterface {
  public:
    explicit CommandInterface(Application& app, std::size_t workers = 4);
    ~CommandInterface();
    CommandInterface(const CommandInterface&) = delete;
    CommandInterface& operator=(const CommandInterface&) = delete;

    // Runs the command on a worker and hands the answer to `done` there.
    void invoke(std::string name, std::string args_json, std::function<void(CommandResult)> done);
    // The same, waiting for the answer.
    CommandResult call(std::string_view name, std::string_view args_json = "{}");

    static std::vector<std::string_view> command_names();

  private:
    CommandResult run(std::string_view name, std::string_view args_json);

    Application& app_;
    struct Pool;
    std::unique_ptr<Pool> pool_;
};

// JSON text for answers.
inline constexpr std::string_view kJsonNull = "null";
std::string json_string(std::string_view text);

}  // namespace nimbrel
