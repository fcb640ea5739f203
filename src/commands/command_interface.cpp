/*
 * Finds a command by name in the tables of four groups and runs it on a pool of worker threads.
 * invoke posts the job, run checks the name, the arguments and the program's state in that order
 * before the command starts, and the answer goes to the callback on the same worker. call wraps
 * invoke for a caller that wants to wait. A thrown std::exception comes back as a message like the
 * other failures.
 */
#include "commands/command_interface.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <array>
#include <exception>
#include <future>

#include "common/json_write.h"

namespace nimbrel {
namespace {

std::array<std::span<const CommandEntry>, 4> command_groups() {
    return {history_commands(), settings_commands(), utility_commands(), update_commands()};
}

const CommandEntry* find_command(std::string_view name) {
    for (const auto group : command_groups()) {
        for (const CommandEntry& entry : group) {
            if (entry.name == name) return &entry;
        }
    }
    return nullptr;
}

}  // namespace

// The header only names this type, which keeps asio out of the files that include it.
struct CommandInterface::Pool {
    explicit Pool(std::size_t workers) : pool(workers) {}
    asio::thread_pool pool;
};

CommandInterface::CommandInterface(Application& app, std::size_t workers)
    : app_(app), pool_(std::make_unique<Pool>(workers)) {}

CommandInterface::~CommandInterface() {
    // Waits for the jobs already posted: they hold `this` and use app_, so the object must outlive
    // them.
    pool_->pool.join();
}

std::string json_string(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

std::vector<std::string_view> CommandInterface::command_names() {
    std::vector<std::string_view> names;
    for (const auto group : command_groups()) {
        for (const CommandEntry& entry : group)
            names.push_back(entry.name);
    }
    return names;
}

CommandResult CommandInterface::run(std::string_view name, std::string_view args_json) {
    const CommandEntry* command = find_command(name);
    if (command == nullptr) return std::unexpected("未知命令：" + std::string(name));
    const bool no_arguments = args_json.find_first_not_of(" \t\r\n") == std::string_view::npos;
    // With exceptions off, malformed text parses to a discarded value, which is no object, so the
    // check below catches bad JSON as well as, say, an array. Blank text stands for {}.
    nlohmann::json args =
        no_arguments ? nlohmann::json::object() : nlohmann::json::parse(args_json, nullptr, false);
    if (!args.is_object()) return std::unexpected(std::string("命令参数必须是 JSON 对象"));
    AppState* state = app_.state.load();
    if (state == nullptr) return std::unexpected(std::string("程序尚未启动完成"));
    CommandContext context{app_, *state};
    return command->run(context, CommandArgs(std::move(args)));
}

void CommandInterface::invoke(std::string name, std::string args_json,
                              std::function<void(CommandResult)> done) {
    asio::post(pool_->pool, [this, name = std::move(name), args_json = std::move(args_json),
                             done = std::move(done)] {
        CommandResult result;
        try {
            result = run(name, args_json);
        } catch (const std::exception& failure) {
            // A worker that fails must still answer the page.
            result = std::unexpected("命令执行失败：" + std::string(failure.what()));
        }
        done(std::move(result));
    });
}

CommandResult CommandInterface::call(std::string_view name, std::string_view args_json) {
    std::promise<CommandResult> answer;
    auto future = answer.get_future();
    invoke(std::string(name), std::string(args_json),
           [&answer](CommandResult result) { answer.set_value(std::move(result)); });
    // Blocks until a worker has answered. A command that used call on its own interface would hold
    // one worker while waiting for another.
    return future.get();
}

}  // namespace nimbrel
