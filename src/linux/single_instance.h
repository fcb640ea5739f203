#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel::linux_desktop {

// What a later start of the program sent to the running one.
struct SecondStart {
    std::string working_directory;
    std::vector<std::string> arguments;
};

// The way back to a later start that waits for an answer (a command line). Copies share one
// connection; it closes when the last copy goes, with or without an answer.
class InstanceReply {
  public:
    InstanceReply() = default;
    explicit InstanceReply(int connection);

    // Sends the answer, from any thread: whether it is a success, and its text. Only the first
    // answer counts.
    void send(bool ok, std::string_view text) const;

  private:
    struct Connection;
    std::shared_ptr<Connection> connection_;
};

// What the running instance answered a command line.
struct InstanceAnswer {
    bool ok = false;
    std::string text;
};

enum class InstanceRole {
    // This process holds the guard and hears of later starts.
    first,
    // Another instance runs and has been told of this start: this process ends with status 0
    // without creating anything else.
    handed_over,
    // Run normally, but later starts cannot reach this process: another instance holds the
    // guard and does not answer (it is starting or ending), or this one could not listen.
    without_receiver,
};

// Only one instance of the program per user: a lock file held with flock and a Unix socket
// on which the first instance hears of later starts, both in the user's runtime directory
// (runtime_directory.h). The guard keeps the lock and the socket until it is destroyed.
//
// The socket is served on the default GLib main context, so the handler runs on the thread
// that runs the main loop; destroy the guard on that thread too (not from the handler).
class SingleInstance {
  public:
    // Must not throw: it is called from a GLib callback. The later start has already been
    // told that it was heard; `reply` can send it an answer besides.
    using SecondStartHandler = std::function<void(const SecondStart&, InstanceReply reply)>;

    SingleInstance(SingleInstance&&) noexcept;
    SingleInstance& operator=(SingleInstance&&) noexcept;
    ~SingleInstance();

    InstanceRole role() const;
    // Why no receiver runs, for the log; empty unless the role is without_receiver.
    const std::string& problem() const;

  private:
    struct State;
    explicit SingleInstance(std::unique_ptr<State> state);
    friend std::expected<SingleInstance, std::string> claim_single_instance(
        std::string_view, std::vector<std::string>, SecondStartHandler);

    std::unique_ptr<State> state_;
};

// Claims the guard for `identifier` (the lock is "<identifier>-sim.lock" and the socket
// "<identifier>-siw.sock"). When another instance holds it, sends it this process's working
// directory and `arguments` and answers handed_over once it has taken them. An error means
// the runtime directory or the lock file cannot be used at all; nothing is held then.
std::expected<SingleInstance, std::string> claim_single_instance(
    std::string_view identifier, std::vector<std::string> arguments,
    SingleInstance::SecondStartHandler on_second_start);

// Hands `arguments` to the running instance and waits for its answer, without claiming
// anything: for command lines, which never start the program. Nothing when no instance runs.
std::optional<InstanceAnswer> ask_running_instance(std::string_view identifier,
                                                   const std::vector<std::string>& arguments);

}  // namespace nimbrel::linux_desktop
