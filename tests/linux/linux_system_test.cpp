// The Linux system services: directories from the environment, child programs started
// without a shell, detached starts, and the download and restart commands.
#include "linux/linux_system.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "build_config.h"
#include "linux/autostart_entry.h"
#include "linux/linux_test_support.h"
#include "test_support.h"

namespace nimbrel::linux_desktop {
namespace {

namespace fs = std::filesystem;
using nimbrel::testing::eventually;
using nimbrel::testing::read_text;
using nimbrel::testing::ScopedEnv;
using nimbrel::testing::TempDir;
using nimbrel::testing::write_text;

// A std::string, so the tests can join it to suffixes with +.
const std::string kIdentifier(build::kAppIdentifier);

// The permissions are replaced, giving mode 0700; without the execute bit the script could not be
// started as a program.
void make_executable_script(const fs::path& path, std::string_view body) {
    write_text(path, "#!/bin/sh\n" + std::string(body) + "\n");
    fs::permissions(path, fs::perms::owner_all);
}

fs::path password_home() {
    // getpwuid returns null when the user has no entry, which gives an empty path. The directory
    // is copied into the result because the record belongs to the C library and a later call may
    // overwrite it.
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? fs::path(entry->pw_dir) : fs::path();
}

// The entry file itself is the setting: no file means off, a file means on unless a key in it says
// otherwise, and switching off deletes it. The configuration directory points into a temporary
// one, so the user's own autostart entries stay untouched.
TEST(LinuxSystem, StartAtLoginIsAnAutostartEntryThatStartsThisProgramHidden) {
    const TempDir dir;
    const ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    LinuxSystemServices system;
    const fs::path entry = dir / "config" / "autostart" / (kIdentifier + ".desktop");
    EXPECT_EQ(system.starts_at_login(), false);
    ASSERT_TRUE(system.set_start_at_login(true));
    EXPECT_EQ(system.starts_at_login(), true);
    EXPECT_EQ(read_text(entry), autostart_entry(*system.executable_path()));
    EXPECT_NE(read_text(entry).find(" --hidden\n"), std::string::npos);
    // Switched off by the desktop's own settings: there, but off.
    write_text(entry, read_text(entry) + "Hidden=true\n");
    EXPECT_EQ(system.starts_at_login(), false);
    ASSERT_TRUE(system.set_start_at_login(false));
    EXPECT_FALSE(fs::exists(entry));
    ASSERT_TRUE(system.set_start_at_login(false));  // nothing to remove is no error
}

// Two escapes run one after the other. A backslash in the path becomes two for Exec and then four
// for the entry format; a quote becomes \" and then \\". A percent sign is just doubled, and a
// newline needs the second escape alone.
TEST(LinuxSystem, TheAutostartEntryKeepsAnyPathOneArgument) {
    const struct {
        std::string path, exec;
    } cases[] = {
        {"/usr/bin/nimbrel", R"(Exec="/usr/bin/nimbrel" --hidden)"},
        {"/opt/my apps/nimbrel", R"(Exec="/opt/my apps/nimbrel" --hidden)"},
        // The Exec escapes (quote, backquote, dollar, backslash; a doubled percent sign), then
        // the entry format's own escape of the backslash.
        {R"(/tmp/a"b`c$d\e%f)", R"(Exec="/tmp/a\\"b\\`c\\$d\\\\e%%f" --hidden)"},
        {"/tmp/line\nbreak", R"(Exec="/tmp/line\nbreak" --hidden)"},
    };
    for (const auto& c : cases) {
        const std::string entry = autostart_entry(c.path);
        // The newlines on both sides make the match cover a whole line, so a raw line break in the
        // path, which would cut the Exec line in two, fails here.
        EXPECT_NE(entry.find("\n" + c.exec + "\n"), std::string::npos) << c.path << "\n" << entry;
    }
    EXPECT_FALSE(autostart_entry_is_off(autostart_entry("/usr/bin/nimbrel")));
    // The GNOME key set to false counts as off too, and the CR before each newline must not hide
    // the value.
    EXPECT_TRUE(autostart_entry_is_off("[Desktop Entry]\r\nX-GNOME-Autostart-enabled=false\r\n"));
}

// XDG_DATA_HOME counts when it is an absolute path; relative, empty and unset all fall through to
// HOME. An empty or unset HOME falls through again, to the home directory in the password
// database.
TEST(LinuxSystem, DataDirectoryFromTheEnvironment) {
    struct Case {
        std::optional<std::string> data_home, home;
        fs::path expected;
    };
    const fs::path fallback = password_home() / ".local/share" / kIdentifier;
    const Case cases[] = {
        {"/srv/data", "/home/ann", fs::path("/srv/data") / kIdentifier},
        {"relative/data", "/home/ann", fs::path("/home/ann/.local/share") / kIdentifier},
        {"", "/home/ann", fs::path("/home/ann/.local/share") / kIdentifier},
        {std::nullopt, "/home/ann", fs::path("/home/ann/.local/share") / kIdentifier},
        {std::nullopt, "", fallback},
        {std::nullopt, std::nullopt, fallback},
    };
    for (const Case& c : cases) {
        const ScopedEnv data_home("XDG_DATA_HOME", c.data_home);
        const ScopedEnv home("HOME", c.home);
        // Built after both variables are set and destroyed before they are put back, so the whole
        // life of the object sees this row's environment.
        LinuxSystemServices system;
        EXPECT_EQ(system.data_directory(), c.expected)
            << c.data_home.value_or("<unset>") << " / " << c.home.value_or("<unset>");
    }
}

// A directory with mode 0700 that belongs to this user is used as it is, with no subdirectory made
// in it.
TEST(LinuxSystem, RuntimeDirectoryIsTheTemporaryDirectoryWhenPrivate) {
    const TempDir runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all);
    const ScopedEnv variable("XDG_RUNTIME_DIR", runtime.path().string());
    LinuxSystemServices system;
    EXPECT_EQ(system.private_temp_directory(), runtime.path());
}

// Six values are refused: unset, relative, open to everyone, a plain file, owned by another user,
// and missing. Each one leads to a fresh directory under TMPDIR instead of an error.
TEST(LinuxSystem, UnsuitableRuntimeDirectoryGivesAMadeDirectory) {
    const TempDir scratch;
    const fs::path shared = scratch / "shared", file = scratch / "file",
                   foreign = scratch / "foreign";
    fs::create_directory(shared);
    // Set explicitly because the umask would trim the mode that create_directory asks for.
    fs::permissions(shared, fs::perms::all);
    write_text(file, "x");
    fs::create_directory(foreign);
    // The same mode as a directory that is accepted, so the owner is the one thing that rules this
    // directory out.
    fs::permissions(foreign, fs::perms::owner_all);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);  // the tests run as root

    const TempDir tmp;
    const ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>("relative"),
          std::optional<std::string>(shared.string()), std::optional<std::string>(file.string()),
          std::optional<std::string>(foreign.string()),
          std::optional<std::string>((scratch / "missing").string())}) {
        const ScopedEnv variable("XDG_RUNTIME_DIR", value);
        fs::path made;
        {
            // The inner block ends the object's life before the last check, which looks for what
            // its destructor removed; made is declared outside for that reason.
            LinuxSystemServices system;
            auto directory = system.private_temp_directory();
            ASSERT_TRUE(directory) << directory.error();
            made = *directory;
            EXPECT_EQ(made.parent_path(), tmp.path()) << value.value_or("<unset>");
            EXPECT_TRUE(made.filename().string().starts_with(kIdentifier + "-"));
            struct stat info {};
            // lstat does not follow links, so a symbolic link to a directory would fail the
            // S_ISDIR check.
            ASSERT_EQ(::lstat(made.c_str(), &info), 0);
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            // The mask 07777 takes in the set-id and sticky bits as well, so the mode must be
            // exactly 0700.
            EXPECT_EQ(info.st_mode & 07777, 0700u);
            EXPECT_EQ(system.private_temp_directory(), made) << "made once, then reused";

            fs::remove(made);  // as a /tmp cleaner would
            // The remembered path has to be checked on each call: once the directory is gone, a
            // new one with another name is made, and that is the one the destructor must remove.
            auto again = system.private_temp_directory();
            ASSERT_TRUE(again);
            EXPECT_NE(*again, made);
            made = *again;
        }
        EXPECT_FALSE(fs::exists(made)) << "removed with the services object";
    }
}

TEST(LinuxSystem, ExecutablePathIsThisProgram) {
    LinuxSystemServices system;
    auto path = system.executable_path();
    ASSERT_TRUE(path) << path.error();
    EXPECT_TRUE(path->is_absolute());
    // Compares the files themselves, not the spelling of their paths, and follows the /proc link.
    EXPECT_TRUE(fs::equivalent(*path, "/proc/self/exe"));
}

// A normal exit gives its own status, and death by a signal gives 128 plus the signal number, as
// shells report it: SIGTERM is 15, so 143. In the last row GIVEN is 7 and PATH has the length 2,
// so the status 9 proves that both values arrived and that PATH was replaced, not extended.
TEST(LinuxSystem, ExitStatuses) {
    struct Case {
        ProcessRequest request;
        int status;
    };
    const Case cases[] = {
        {{"/bin/sh", {"-c", "exit 0"}}, 0},
        {{"/bin/sh", {"-c", "exit 3"}}, 3},
        {{"sh", {"-c", "exit 255"}}, 255},  // found on PATH
        {{"/bin/sh", {"-c", "kill -TERM $$"}}, 128 + SIGTERM},
        {{"/bin/sh", {"-c", "kill -KILL $$"}}, 128 + SIGKILL},
        // Variables handed over beside the environment, one replacing the caller's PATH.
        {{"/bin/sh", {"-c", "exit $((GIVEN + ${#PATH}))"}, {{"GIVEN", "7"}, {"PATH", "ab"}}}, 9},
    };
    LinuxSystemServices system;
    for (const Case& c : cases) {
        EXPECT_EQ(system.run_and_wait(c.request), c.status) << c.request.arguments[1];
    }
}

// A blocked mask passes through fork and exec. If the child kept it, its own SIGTERM would stay
// pending and the shell would go on to exit 0, so 143 shows that the mask was reset.
TEST(LinuxSystem, ChildDoesNotInheritABlockedSignalMask) {
    // As on the run time's pool threads, which block every signal.
    sigset_t all, old;
    sigfillset(&all);
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &all, &old), 0);
    LinuxSystemServices system;
    const auto status = system.run_and_wait({"/bin/sh", {"-c", "kill -TERM $$; exit 0"}});
    // Restored before the check, so the rest of the test program does not run with its signals
    // blocked.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    EXPECT_EQ(status, 128 + SIGTERM);
}

// A failed start comes back as the system's error text, not as an exit status such as a shell's
// 127. start_detached has to report it too, although it does not wait for the program to finish.
TEST(LinuxSystem, ProgramsThatCannotStart) {
    const TempDir dir;
    // Written without an execute bit; with none set, even root is refused.
    write_text(dir / "not-executable", "#!/bin/sh\n");
    const std::pair<std::string, std::string> cases[] = {
        {"nimbrel-no-such-program", "No such file or directory"},
        {(dir / "missing").string(), "No such file or directory"},
        {"", "No such file or directory"},
        {(dir / "not-executable").string(), "Permission denied"},
    };
    LinuxSystemServices system;
    for (const auto& [program, error] : cases) {
        const auto status = system.run_and_wait({program, {}});
        EXPECT_EQ(status, std::unexpected(error)) << program;
        EXPECT_EQ(system.start_detached({program, {}}), std::unexpected(error)) << program;
    }
}

// The script is fixed text and the argument arrives as $1, so the shell does not parse it; the
// "sh" before it fills $0. Had the $(touch ...) argument been evaluated anywhere on the way, the
// file "ran" would exist at the end.
TEST(LinuxSystem, ArgumentsArePassedLiterally) {
    const TempDir dir;
    const std::string arguments[] = {
        "two words",
        "\"double\" and 'single' quotes",
        "$(touch " + (dir / "ran").string() + ")",
        "`id`",
        "; exit 7",
        "*",
        "",
        "-n",
        "back\\slash\\",
        "line\nbreak",
        "中文 ✓",
        "%s %n",
    };
    LinuxSystemServices system;
    for (const std::string& argument : arguments) {
        const fs::path out = dir / "out";
        const auto status = system.run_and_wait(
            {"/bin/sh", {"-c", "printf %s \"$1\" > \"$2\"", "sh", argument, out.string()}});
        EXPECT_EQ(status, 0) << argument;
        EXPECT_EQ(read_text(out), argument);
    }
    EXPECT_FALSE(fs::exists(dir / "ran"));
}

TEST(LinuxSystem, ChildGetsNullInputAndNoInheritedDescriptors) {
    const TempDir dir;
    write_text(dir / "f", "x");
    // Opened without O_CLOEXEC, as a careless library might.
    const int plain = ::open((dir / "f").c_str(), O_RDONLY);
    ASSERT_GE(plain, 0);
    // Takes the lowest free number from 50 up, also without close-on-exec, so the test covers a
    // descriptor well above the usual low ones.
    const int high = ::fcntl(plain, F_DUPFD, 50);
    ASSERT_GE(high, 50);
    LinuxSystemServices system;
    // The shell looks for the number in its own /proc entry and exits 0 when it is absent.
    for (const int fd : {plain, high}) {
        EXPECT_EQ(system.run_and_wait(
                      {"/bin/sh", {"-c", "test ! -e /proc/$$/fd/$1", "sh", std::to_string(fd)}}),
                  0)
            << fd;
    }
    // $$ remains the shell's own pid inside $(...), so the link read is the shell's standard input
    // and not that of readlink.
    EXPECT_EQ(
        system.run_and_wait({"/bin/sh", {"-c", "test \"$(readlink /proc/$$/fd/0)\" = /dev/null"}}),
        0);
    ::close(plain);
    ::close(high);
}

// All threads share one services object. The statuses t * 10 + round run from 0 to 59 without a
// repeat, so a thread that collected another thread's child would see a wrong number.
TEST(LinuxSystem, ManyThreadsRunningAtOnceEachGetTheirOwnStatus) {
    LinuxSystemServices system;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                const int expected = t * 10 + round;
                const auto status =
                    system.run_and_wait({"/bin/sh", {"-c", "exit " + std::to_string(expected)}});
                if (status != expected) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

// The process's state letter and session from /proc/<pid>/stat, or nothing once it is gone.
std::optional<std::pair<char, long>> process_state(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    // The file cannot be read once the process is gone, and that is how its end is noticed.
    if (!std::getline(stat, text)) return std::nullopt;
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are read from after the last one: "12 (a b) S 1 12 12" leaves "S 1 12 12", which is
    // state, parent, group and session.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    char state = '?';
    long parent = 0, group = 0, session = 0;
    rest >> state >> parent >> group >> session;
    return std::pair{state, session};
}

// The child writes its pid under another name and then renames the file, so once the file is
// visible it is complete. It then loops until the go file appears, which keeps it alive while its
// session is inspected.
TEST(LinuxSystem, DetachedChildRunsInItsOwnSessionAndLeavesNoZombie) {
    const TempDir dir;
    const fs::path pid_file = dir / "pid", go = dir / "go";
    LinuxSystemServices system;
    ASSERT_TRUE(system.start_detached({"/bin/sh",
                                       {"-c",
                                        "echo $$ > \"$1.part\" && mv \"$1.part\" \"$1\"; while [ ! "
                                        "-e \"$2\" ]; do sleep 0.01; done",
                                        "sh", pid_file.string(), go.string()}}));
    ASSERT_TRUE(eventually([&] { return fs::exists(pid_file); }));
    const long pid = std::stol(read_text(pid_file));
    const auto running = process_state(pid);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->second, pid) << "leads a session of its own";

    write_text(go, "");
    // A dead child that nobody has waited for keeps its /proc entry in state Z, so the entry
    // disappears only if the child was reaped.
    EXPECT_TRUE(eventually([&] { return !process_state(pid); }))
        << "still there in state " << process_state(pid).value_or(std::pair{'?', 0L}).first;
}

TEST(LinuxSystem, OpenUrlHandsTheAddressToXdgOpenAsOneArgument) {
    const TempDir bin;
    const fs::path out = bin / "out";
    make_executable_script(bin / "xdg-open", "printf '%s|' \"$#\" \"$@\" > \"" +
                                                 (bin / "part").string() + "\"; mv \"" +
                                                 (bin / "part").string() + "\" \"" + out.string() +
                                                 "\"");
    const std::string url = "https://example.com/a b?q='x'&r=\"y\";$(id)";
    {
        const char* old_path = std::getenv("PATH");
        const ScopedEnv path("PATH", bin.path().string() + ":" + (old_path ? old_path : ""));
        LinuxSystemServices system;
        ASSERT_TRUE(system.open_url(url));
    }
    // open_url returns without waiting for the program, hence the polling. PATH may already be
    // back to its old value, as the child has its own copy of the environment.
    ASSERT_TRUE(eventually([&] { return fs::exists(out); }));
    EXPECT_EQ(read_text(out), "1|" + url + "|");

    const TempDir empty;
    const ScopedEnv path("PATH", empty.path().string());
    LinuxSystemServices system;
    EXPECT_EQ(system.open_url(url), std::unexpected(std::string("No such file or directory")));
}

// Answers each connection on a loopback port with the next of the given HTTP responses.
class OneShotHttpServer {
  public:
    // The port is left at zero, so bind picks a free one and getsockname reads it back. Listening
    // starts before the thread does, so a client that connects early waits in the queue instead of
    // being refused.
    explicit OneShotHttpServer(std::vector<std::string> responses) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, responses = std::move(responses)] {
            // Answers go out in list order whatever path was asked for, so a test must make its
            // requests in the same order.
            for (const std::string& response : responses) {
                const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) return;
                char request[4096];
                (void)::read(connection, request, sizeof request);
                (void)::write(connection, response.data(), response.size());
                ::close(connection);
            }
        });
    }
    ~OneShotHttpServer() {
        // Returns once each response has been sent, so a test that makes fewer requests than it
        // gave responses would hang here. The listener is closed afterwards because the thread
        // still accepts on it.
        thread_.join();
        ::close(listener_);
    }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

  private:
    int listener_ = -1;
    unsigned port_ = 0;
    std::thread thread_;
};

TEST(LinuxSystem, FallbackDownloadFetchesAndFailsOnHttpErrors) {
    // Keeps a proxy named in the environment from taking the loopback requests.
    const ScopedEnv no_proxy("no_proxy", "*");
    const TempDir dir;
    const OneShotHttpServer server({"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello",
                                    "HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"});
    LinuxSystemServices system;
    // The spaces and the "-O" would change the command if the path were not passed as one
    // argument.
    const fs::path target = dir / "a file -O x";
    EXPECT_EQ(system.run_and_wait(system.fallback_download(server.url("/ok"), target)), 0);
    EXPECT_EQ(read_text(target), "hello");
    EXPECT_NE(system.run_and_wait(system.fallback_download(server.url("/missing"), target)), 0);
    // An address that looks like an option is still an address.
    EXPECT_NE(system.run_and_wait(system.fallback_download("--version", dir / "v")), 0);
}

// The path travels as $0 of a fixed script, so its quotes, $(...) and semicolon are not parsed.
// exec replaces the shell, so the status waited for is that of the restarted program.
TEST(LinuxSystem, DelayedRestartStartsThePathLiterally) {
    const TempDir dir;
    const fs::path folder = dir / "it's a \"dir\" $(id) `x`";
    fs::create_directory(folder);
    // Lies outside the oddly named folder because this path is pasted into the script text, where
    // those characters would be parsed.
    const fs::path marker = dir / "restarted";
    const fs::path executable = folder / "my app; rm -rf x";
    make_executable_script(executable, "echo \"$0\" > \"" + marker.string() + "\"");

    LinuxSystemServices system;
    const ProcessRequest request = system.delayed_restart(executable);
    EXPECT_EQ(request.program, "/bin/sh");
    EXPECT_EQ(request.arguments,
              (std::vector<std::string>{"-c", "sleep 2; exec \"$0\"", executable.string()}));
    EXPECT_EQ(system.run_and_wait(request), 0);  // waits the two seconds
    EXPECT_EQ(read_text(marker), executable.string() + "\n");
}

}  // namespace
}  // namespace nimbrel::linux_desktop
