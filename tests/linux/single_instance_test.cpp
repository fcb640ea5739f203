// The single-instance guard: the lock, the hand-over to the first instance over its socket on
// the GLib main loop, and the peers it refuses.
#include "linux/single_instance.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>

#include "linux/linux_test_support.h"
#include "test_support.h"

namespace nimbrel::linux_desktop {
namespace {

namespace fs = std::filesystem;
using nimbrel::testing::eventually;
using nimbrel::testing::ScopedEnv;
using nimbrel::testing::TempDir;

// Both file names in the runtime directory start with this identifier, so every claim made with it
// competes for the same lock and socket.
constexpr std::string_view kId = "com.corvalent.test";

// Runs the default main context, as the program's main loop would, until `done` holds.
template <typename Done>
bool run_main_loop_until(Done done) {
    // The inner loop dispatches whatever is ready without blocking (FALSE), and only then is
    // `done` asked. When it says no, `eventually` sleeps 10 ms and drains again, so a condition
    // that depends on a callback sees its effect in the same round.
    return eventually([&] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return done();
    });
}

// Returns a connected descriptor that the caller must close, or -1 when nobody accepts at `path`.
int connect_to(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and one byte is held back from the copy, so the path always ends
    // in a NUL.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What a raw peer hears back after sending its bytes: the answer, or -1 when the receiver
// closed the connection without one.
int answer_after_sending(int fd, std::string_view bytes) {
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char answer = 0;
    // This blocks until the receiver answers or closes, so something else has to run the main loop
    // meanwhile: callers use a second thread or a child process. An orderly close makes recv
    // return 0, which becomes -1 here.
    return ::recv(fd, &answer, 1, 0) == 1 ? answer : -1;
}

// Gives each test a runtime directory of its own, so guards from different tests never meet.
// Guards live in the test bodies and so end before the fixture, whose `received` their callback
// writes to.
class SingleInstanceTest : public ::testing::Test {
  protected:
    // A directory that others can write to is passed over for one in /tmp, and the two paths below
    // would then point at nothing.
    SingleInstanceTest() { fs::permissions(runtime.path(), fs::perms::owner_all); }

    fs::path lock_path() const { return runtime / (std::string(kId) + "-sim.lock"); }
    fs::path socket_path() const { return runtime / (std::string(kId) + "-siw.sock"); }

    SingleInstance claim_first() {
        // The reply object is ignored, yet later starts still come back as handed over: recording
        // the start is all the callback has to do.
        auto guard = claim_single_instance(
            kId, {},
            [this](const SecondStart& start, InstanceReply) { received.push_back(start); });
        EXPECT_TRUE(guard) << guard.error();
        EXPECT_EQ(guard->role(), InstanceRole::first) << guard->problem();
        return std::move(*guard);
    }

    // A later start, as another process would make it, while this thread runs the main loop.
    InstanceRole second_start(std::vector<std::string> arguments = {}) {
        // Written by the other thread before `done` is set and read only after the join, so it
        // needs no lock. It stays empty if the claim fails, and the fallback `first` then also
        // fails callers, which expect `handed_over`.
        std::optional<InstanceRole> role;
        std::atomic<bool> done{false};
        std::thread later([&] {
            auto guard = claim_single_instance(kId, arguments, nullptr);
            if (guard) role = guard->role();
            done = true;
        });
        // The claim in the other thread waits for an answer that only this loop can give; joining
        // straight away would leave it unanswered.
        EXPECT_TRUE(run_main_loop_until([&] { return done.load(); }));
        later.join();
        EXPECT_TRUE(role);
        return role.value_or(InstanceRole::first);
    }

    // Must stay above `runtime_variable`, whose initialiser reads its path. Destruction runs in
    // reverse, so the variable is restored before the directory goes.
    TempDir runtime;
    ScopedEnv runtime_variable{"XDG_RUNTIME_DIR", runtime.path().string()};
    std::vector<SecondStart> received;
};

TEST_F(SingleInstanceTest, LaterStartHandsOverItsDirectoryAndArguments) {
    const SingleInstance first = claim_first();
    EXPECT_TRUE(fs::exists(lock_path()));
    EXPECT_TRUE(fs::is_socket(socket_path()));

    // A space, an empty argument and non-ASCII text show that arguments keep their boundaries and
    // bytes.
    const std::vector<std::string> arguments{"--flag", "two words", "", "中文"};
    EXPECT_EQ(second_start(arguments), InstanceRole::handed_over);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].working_directory, fs::current_path().string());
    EXPECT_EQ(received[0].arguments, arguments);

    EXPECT_EQ(second_start(), InstanceRole::handed_over);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(received[1].arguments.empty());
}

TEST_F(SingleInstanceTest, ArgumentsBeyondTheMessageLimitAreLeftOut) {
    const SingleInstance first = claim_first();
    // 40 arguments of 4000 bytes make 160000 bytes, well over what one message may carry, while a
    // single argument fits easily.
    const std::vector<std::string> arguments(40, std::string(4000, 'a'));
    EXPECT_EQ(second_start(arguments), InstanceRole::handed_over);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_GT(received[0].arguments.size(), 0u);
    EXPECT_LT(received[0].arguments.size(), arguments.size());
    EXPECT_EQ(received[0].arguments.back(), arguments.back()) << "none cut in half";
}

TEST_F(SingleInstanceTest, NextStartAfterTheFirstEndsIsFirst) {
    { const SingleInstance first = claim_first(); }
    EXPECT_FALSE(fs::exists(socket_path()));
    { const SingleInstance again = claim_first(); }

    // A socket left behind by an instance that crashed.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path().c_str(), sizeof address.sun_path - 1);
    // Binding creates the socket file, and closing the descriptor does not remove it. The path
    // then exists with nobody listening and the lock free, which the next claim has to replace
    // with a live socket.
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    const SingleInstance after_crash = claim_first();
    EXPECT_EQ(second_start(), InstanceRole::handed_over);
}

TEST_F(SingleInstanceTest, HolderThatDoesNotListenLeavesTheLaterStartWithoutReceiver) {
    // An flock belongs to the open file description, so this one conflicts with the claim's own
    // open of the same file even within one process.
    const int held = ::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    auto guard = claim_single_instance(kId, {}, nullptr);
    ::close(held);
    ASSERT_TRUE(guard) << guard.error();
    EXPECT_EQ(guard->role(), InstanceRole::without_receiver);
    EXPECT_FALSE(guard->problem().empty());
    // A start that did not get the lock must not put up a socket, or later starts would hand over
    // to it.
    EXPECT_FALSE(fs::exists(socket_path()));
}

TEST_F(SingleInstanceTest, HolderThatEndsWithoutAnsweringPassesTheGuardOn) {
    // As an instance that is ending: its socket still takes connections, but nobody reads
    // them; it lets the lock go as it exits.
    const int held = ::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    std::thread ending([&] {
        // Accepting waits until the claim has connected. The lock is then released before the
        // connection closes, so by the time the claim sees the end of the stream the lock is there
        // to be taken.
        const int connection = ::accept(listener, nullptr, nullptr);
        ::close(held);
        ::close(listener);
        ::close(connection);
    });
    auto guard = claim_single_instance(kId, {}, nullptr);
    ending.join();
    ASSERT_TRUE(guard) << guard.error();
    EXPECT_EQ(guard->role(), InstanceRole::first) << guard->problem();
}

TEST_F(SingleInstanceTest, SilentOrOversizedPeersAreDroppedAndDoNotBlockTheLoop) {
    const SingleInstance first = claim_first();
    const int silent = connect_to(socket_path());
    ASSERT_GE(silent, 0);
    // The silent connection is still open here, so an answer proves the receiver does not wait for
    // one peer before serving the next.
    EXPECT_EQ(second_start({"x"}), InstanceRole::handed_over);
    EXPECT_EQ(received.size(), 1u);

    const int oversized = connect_to(socket_path());
    ASSERT_GE(oversized, 0);
    // Sending and waiting for the close both block, so they run beside the loop that has to read
    // and drop the peer.
    std::thread sender(
        [&] { EXPECT_EQ(answer_after_sending(oversized, std::string(70000, 'x')), -1); });
    char answer = 0;
    EXPECT_TRUE(run_main_loop_until([&] {
        // While the connection is open this returns -1 at once and the loop keeps turning; 0 means
        // the receiver has closed it.
        return ::recv(silent, &answer, 1, MSG_DONTWAIT) == 0;  // closed by the receiver
    }));
    sender.join();
    EXPECT_EQ(received.size(), 1u);
    ::close(silent);
    ::close(oversized);
}

// Used as the child's exit status, the only way its result reaches the test; `peer_as` adds -1 for
// a child that did not exit normally.
enum PeerOutcome { kClosedWithoutAnswer, kAnswered, kUnreachable, kCannotChangeUser };

// A peer in a child process with the given effective user, and what became of it.
int peer_as(uid_t user, const fs::path& socket) {
    // In the child, seteuid also moves the file system user, so setfsuid has to come after it.
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe after fork in a threaded process. The file system user stays
        // root, so the socket in root's directory can be reached; the peer's credentials carry
        // the effective user.
        if (::seteuid(user) != 0) ::_exit(kCannotChangeUser);
        ::setfsuid(0);
        const int fd = connect_to(socket);
        if (fd < 0) ::_exit(kUnreachable);
        // The explicit length keeps the NUL: the message is the directory "/" with its terminator
        // and no arguments.
        const int answer = answer_after_sending(fd, std::string_view("/\0", 2));
        ::_exit(answer == 'k' ? kAnswered : kClosedWithoutAnswer);
    }
    int status = 0;
    // WNOHANG returns 0 while the child runs, so this process keeps serving the connection the
    // child is waiting on.
    EXPECT_TRUE(run_main_loop_until([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SingleInstanceTest, OnlyTheSameUserIsHeard) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const SingleInstance first = claim_first();
    EXPECT_EQ(peer_as(65534, socket_path()), kClosedWithoutAnswer);
    EXPECT_TRUE(received.empty());
    // Shows that the refusal above came from the user, not from the path or the message.
    EXPECT_EQ(peer_as(0, socket_path()), kAnswered);  // the same way, as this user
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].working_directory, "/");
}

// Keeps directories in the shared /tmp apart between tests and runs.
std::string unique_identifier() {
    std::random_device random;
    return "nimbrel-test-" + std::to_string(random());
}

TEST(SingleInstanceDirectory, WithoutRuntimeDirectoryAPrivateOneInTmpIsUsed) {
    const fs::path group_writable = fs::temp_directory_path() / unique_identifier();
    fs::create_directory(group_writable);
    fs::permissions(group_writable, fs::perms::owner_all | fs::perms::group_all);
    // Two cases lead to the same fallback: no value at all, and a directory the group can write
    // to.
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>(group_writable.string())}) {
        const ScopedEnv variable("XDG_RUNTIME_DIR", value);
        const std::string id = unique_identifier();
        const fs::path expected = fs::path("/tmp") / (id + "-" + std::to_string(::geteuid()));
        {
            auto guard = claim_single_instance(id, {}, nullptr);
            ASSERT_TRUE(guard) << guard.error();
            EXPECT_EQ(guard->role(), InstanceRole::first);
            struct stat info {};
            // lstat does not follow a link, so the entry itself must be the directory.
            ASSERT_EQ(::lstat(expected.c_str(), &info), 0);
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_EQ(info.st_mode & 07777, 0700u);
            EXPECT_TRUE(fs::exists(expected / (id + "-sim.lock")));
        }
        fs::remove_all(expected);
    }
    fs::remove_all(group_writable);
}

TEST(SingleInstanceDirectory, APreparedDirectoryInTmpIsPassedOverForTheUsersCache) {
    const ScopedEnv variable("XDG_RUNTIME_DIR", std::nullopt);
    const TempDir elsewhere;
    const TempDir cache;
    const ScopedEnv cache_home("XDG_CACHE_HOME", cache.path().string());
    using Prepare = void (*)(const fs::path&, const fs::path&);
    // Each entry occupies the expected name in /tmp in a different way: open to everyone, owned by
    // another user, a link, or a plain file.
    const Prepare preparations[] = {
        [](const fs::path& place, const fs::path&) {
            fs::create_directory(place);
            fs::permissions(place, fs::perms::all);
        },
        [](const fs::path& place, const fs::path&) {  // another user came first
            fs::create_directory(place);
            fs::permissions(place, fs::perms::owner_all);
            ASSERT_EQ(::chown(place.c_str(), 65534, 65534), 0);
        },
        [](const fs::path& place, const fs::path& target) {
            // The target would pass as a private directory, which leaves the link itself as the
            // only ground for refusal.
            fs::permissions(target, fs::perms::owner_all);
            fs::create_directory_symlink(target, place);
        },
        [](const fs::path& place, const fs::path&) { nimbrel::testing::write_text(place, ""); },
    };
    for (const Prepare prepare : preparations) {
        const std::string id = unique_identifier();
        const std::string name = id + "-" + std::to_string(::geteuid());
        const fs::path place = fs::path("/tmp") / name;
        prepare(place, elsewhere.path());
        {
            auto guard = claim_single_instance(id, {}, nullptr);
            ASSERT_TRUE(guard) << guard.error();
            EXPECT_EQ(guard->role(), InstanceRole::first);
            struct stat info {};
            ASSERT_EQ(::lstat((cache / name).c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0700u);
            EXPECT_TRUE(fs::exists(cache / name / (id + "-sim.lock")));
        }
        // Nothing may have been written through the link.
        EXPECT_TRUE(fs::is_empty(elsewhere.path()));
        // For the link case this removes the link and leaves its target alone.
        fs::remove_all(place);
    }
}

}  // namespace
}  // namespace nimbrel::linux_desktop
