#include "linux/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "common/file_io.h"
#include "platform/thread_name.h"

namespace nimbrel::linux_desktop {
namespace {

class SpawnActions {
  public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
  public:
    SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
};

enum class Session { inherited, own };

std::expected<pid_t, std::string> spawn(const ProcessRequest& request, Session session) {
    if (request.program.empty()) return std::unexpected(system_error_text(ENOENT));
    // posix_spawn wants writable strings: the request's own are const.
    std::vector<std::string> words;
    words.reserve(request.arguments.size() + 1);
    words.push_back(request.program);
    words.insert(words.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    SpawnActions actions;
    int failed =
        ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Descriptors some library opened without O_CLOEXEC must not reach the child, whichever
    // thread opened them and when.
    if (failed == 0) failed = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

    // Threads of the run time's pools block every signal, and the child would inherit that
    // mask from the thread that starts it: it could then not be stopped with SIGTERM. Ignored
    // signals are put back to their defaults for the same reason.
    SpawnAttributes attributes;
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    int flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (session == Session::own) flags |= POSIX_SPAWN_SETSID;
    if (failed == 0)
        failed = ::posix_spawnattr_setflags(attributes.get(), static_cast<short>(flags));
    if (failed == 0) failed = ::posix_spawnattr_setsigmask(attributes.get(), &none);
    if (failed == 0) failed = ::posix_spawnattr_setsigdefault(attributes.get(), &all);
    if (failed != 0) return std::unexpected(system_error_text(failed));

    // This process's environment, with the request's variables put over it.
    std::vector<std::string> variables;
    std::vector<char*> envp;
    if (!request.environment.empty()) {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view name =
                std::string_view(*entry).substr(0, std::string_view(*entry).find('='));
            const bool replaced =
                std::any_of(request.environment.begin(), request.environment.end(),
                            [name](const auto& set) { return set.first == name; });
            if (!replaced) envp.push_back(*entry);
        }
        for (const auto& [name, value] : request.environment)
            variables.push_back(name + "=" + value);
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
    }

    pid_t pid = -1;
    // glibc reports a failed exec (missing program, no permission) here, not as the child's
    // exit status.
    failed = ::posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(),
                            envp.empty() ? environ : envp.data());
    if (failed != 0) return std::unexpected(system_error_text(failed));
    return pid;
}

// Waits for this one child only: other threads' children are theirs to collect.
std::expected<int, std::string> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(system_error_text(errno));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return std::unexpected(system_error_text(ECHILD));
}

}  // namespace

std::expected<int, std::string> run_child_and_wait(const ProcessRequest& request) {
    auto pid = spawn(request, Session::inherited);
    if (!pid) return std::unexpected(pid.error());
    return wait_for(*pid);
}

std::expected<void, std::string> start_detached_child(const ProcessRequest& request) {
    // No fork of this multithreaded process, and so no double fork: the child is started
    // directly in a session of its own and a thread collects its exit status.
    auto pid = spawn(request, Session::own);
    if (!pid) return std::unexpected(pid.error());
    try {
        std::thread([child = *pid] {
            name_this_thread("child-reaper");
            (void)wait_for(child);
        }).detach();
    } catch (const std::system_error&) {
        // The program runs all the same; without a thread it stays a zombie until this
        // process ends.
    }
    return {};
}

}  // namespace nimbrel::linux_desktop
