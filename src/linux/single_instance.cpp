#include "linux/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <list>
#include <thread>
#include <utility>

#include "common/file_io.h"
#include "linux/runtime_directory.h"

namespace nimbrel::linux_desktop {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Owns one file descriptor and closes it when it goes.
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

// The hand-over message: the working directory and then each argument, each ended by a NUL.
// Both ends are this program, and the receiver only passes it on.
constexpr std::size_t kMaxMessage = 64 * 1024;
// The receiver's answer once it has taken a message.
constexpr char kTaken = 'k';
// How long a later start keeps trying while the guard is held but nobody answers on the
// socket: the holder may be about to listen or about to let the lock go.
constexpr auto kReachWindow = std::chrono::seconds(1);
constexpr auto kRetryPause = std::chrono::milliseconds(50);
// How long a later start waits for the answer; a holder that is alive but busy answers later.
constexpr int kAnswerWaitMs = 5000;
// How long the receiver gives a connected peer to send its message.
constexpr guint kPeerSeconds = 2;

std::unexpected<std::string> last_error() {
    return std::unexpected(system_error_text(errno));
}

std::expected<sockaddr_un, std::string> socket_address(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) {
        return std::unexpected(system_error_text(ENAMETOOLONG));
    }
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    return address;
}

std::string encode(const std::vector<std::string>& arguments) {
    std::error_code ignored;
    std::string message = fs::current_path(ignored).string();
    message.push_back('\0');
    for (const std::string& argument : arguments) {
        // The receiver takes no more; what does not fit is left out, never cut in half.
        if (message.size() + argument.size() + 1 > kMaxMessage) break;
        message += argument;
        message.push_back('\0');
    }
    return message;
}

SecondStart decode(std::string_view message) {
    std::vector<std::string> fields;
    for (std::size_t end; (end = message.find('\0')) != std::string_view::npos;) {
        fields.emplace_back(message.substr(0, end));
        message.remove_prefix(end + 1);
    }
    SecondStart start;
    if (!fields.empty()) {
        start.working_directory = std::move(fields.front());
        start.arguments.assign(std::make_move_iterator(fields.begin() + 1),
                               std::make_move_iterator(fields.end()));
    }
    return start;
}

enum class Lock { taken, busy };

std::expected<Lock, std::string> try_lock(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock::taken;
        if (errno == EWOULDBLOCK) return Lock::busy;
        if (errno != EINTR) return last_error();
    }
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

enum class Delivery { taken, unreachable };

// Sends the message to the holder of the guard. It counts as taken when the holder answers,
// or when it keeps the connection open without answering: it is alive and will read the
// message when its main loop gets to it. A holder that closes the connection without
// answering is ending, and the message would be lost.
Delivery hand_over(const sockaddr_un& address, std::string_view message) {
    const Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return Delivery::unreachable;
    // Neither a full backlog nor a full buffer may hold this start up for long.
    const timeval limit{kAnswerWaitMs / 1000, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const auto* generic = reinterpret_cast<const sockaddr*>(&address);
    while (::connect(fd.get(), generic, sizeof address) != 0) {
        if (errno != EINTR) return Delivery::unreachable;
    }
    if (!send_all(fd.get(), message)) {
        return errno == EAGAIN ? Delivery::taken : Delivery::unreachable;
    }
    ::shutdown(fd.get(), SHUT_WR);

    const auto give_up = Clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
        pollfd waiting{fd.get(), POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return Delivery::taken;
        if (ready < 0) return Delivery::unreachable;
        char answer = 0;
        const ssize_t got = ::recv(fd.get(), &answer, 1, 0);
        if (got < 0 && errno == EINTR) continue;
        return got == 1 && answer == kTaken ? Delivery::taken : Delivery::unreachable;
    }
}

// How long a command line waits for the running instance's answer: a list of the whole
// history or a paste takes well under a second.
constexpr auto kAnswerLimit = std::chrono::seconds(30);

// Reads until the other side closes, or until `limit`; nothing on an error or a time-out.
std::optional<std::string> read_to_end(int fd, std::chrono::milliseconds limit) {
    std::string bytes;
    const auto give_up = Clock::now() + limit;
    char buffer[16384];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

struct InstanceReply::Connection {
    Descriptor fd;
    std::atomic<bool> answered{false};
};

InstanceReply::InstanceReply(int connection) : connection_(std::make_shared<Connection>()) {
    connection_->fd.reset(connection);
}

void InstanceReply::send(bool ok, std::string_view text) const {
    if (!connection_ || connection_->answered.exchange(true)) return;
    const int fd = connection_->fd.get();
    // Written whole, waiting when the buffer is full, but never for long on a reader that
    // stopped reading.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const char status = ok ? '0' : '1';
    if (send_all(fd, std::string_view(&status, 1))) (void)send_all(fd, text);
    ::shutdown(fd, SHUT_WR);
}

std::optional<InstanceAnswer> ask_running_instance(std::string_view identifier,
                                                   const std::vector<std::string>& arguments) {
    auto directory = shared_runtime_directory(identifier);
    if (!directory) return std::nullopt;
    const auto address = socket_address(*directory / (std::string(identifier) + "-siw.sock"));
    if (!address) return std::nullopt;
    const Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::nullopt;
    const auto* generic = reinterpret_cast<const sockaddr*>(&*address);
    while (::connect(fd.get(), generic, sizeof *address) != 0) {
        if (errno != EINTR) return std::nullopt;
    }
    if (!send_all(fd.get(), encode(arguments))) return std::nullopt;
    ::shutdown(fd.get(), SHUT_WR);
    const auto bytes = read_to_end(fd.get(), kAnswerLimit);
    // The "taken" mark, then the status and the text.
    if (!bytes || bytes->size() < 2 || (*bytes)[0] != kTaken) return std::nullopt;
    return InstanceAnswer{(*bytes)[1] == '0', bytes->substr(2)};
}

struct SingleInstance::State {
    // One connected later start whose message is being read.
    struct Peer {
        State* owner;
        Descriptor fd;
        std::string message;
        guint reader = 0;
        guint timer = 0;
    };

    InstanceRole role = InstanceRole::first;
    std::string problem;
    // Closed after the destructor's body has removed the socket: while the lock is held, no
    // other process makes a new one that this removal could hit.
    Descriptor lock;
    fs::path socket_path;
    Descriptor listener;
    guint accepting = 0;
    std::list<Peer> peers;
    SecondStartHandler handler;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ~State() {
        while (!peers.empty())
            drop(peers.front(), false, false);
        if (accepting != 0) g_source_remove(accepting);
        if (listener) {
            listener.reset();
            ::unlink(socket_path.c_str());
        }
    }

    std::expected<void, std::string> listen() {
        auto address = socket_address(socket_path);
        if (!address) return std::unexpected(address.error());
        listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!listener) return last_error();
        // Whatever is left there belongs to an instance that has ended: this one holds the lock.
        ::unlink(socket_path.c_str());
        const auto* generic = reinterpret_cast<const sockaddr*>(&*address);
        if (::bind(listener.get(), generic, sizeof *address) != 0 ||
            ::listen(listener.get(), 8) != 0) {
            auto error = last_error();
            listener.reset();
            return error;
        }
        accepting = g_unix_fd_add(listener.get(), G_IO_IN, on_connection, this);
        return {};
    }

    static gboolean on_connection(gint, GIOCondition, gpointer data) {
        auto* self = static_cast<State*>(data);
        for (;;) {
            Descriptor fd(
                ::accept4(self->listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!fd) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return G_SOURCE_CONTINUE;
            }
            // Only the same user may bring this instance's window up.
            ucred peer{};
            socklen_t size = sizeof peer;
            if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
                peer.uid != ::geteuid()) {
                continue;
            }
            Peer& added = self->peers.emplace_back(Peer{self, std::move(fd), {}, 0, 0});
            added.reader = g_unix_fd_add(added.fd.get(), G_IO_IN, on_readable, &added);
            added.timer = g_timeout_add_seconds(kPeerSeconds, on_peer_too_slow, &added);
        }
    }

    static gboolean on_readable(gint, GIOCondition, gpointer data) {
        auto& peer = *static_cast<Peer*>(data);
        State* self = peer.owner;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(peer.fd.get(), buffer, sizeof buffer, 0);
            if (got > 0) {
                peer.message.append(buffer, static_cast<std::size_t>(got));
                if (peer.message.size() <= kMaxMessage) continue;
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else if (got < 0 && errno == EAGAIN) {
                return G_SOURCE_CONTINUE;
            } else if (got == 0) {
                (void)::send(peer.fd.get(), &kTaken, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                const SecondStart start = decode(peer.message);
                const InstanceReply reply(peer.fd.release());
                self->drop(peer, true, false);
                // Last: the handler may do anything, this guard's end included.
                if (self->handler) self->handler(start, reply);
                return G_SOURCE_REMOVE;
            }
            // A read error, or more than this program ever sends.
            self->drop(peer, true, false);
            return G_SOURCE_REMOVE;
        }
    }

    static gboolean on_peer_too_slow(gpointer data) {
        auto& peer = *static_cast<Peer*>(data);
        peer.owner->drop(peer, false, true);
        return G_SOURCE_REMOVE;
    }

    // Forgets a peer; the source that is running now is ended by its own return value.
    void drop(Peer& peer, bool in_reader, bool in_timer) {
        if (!in_reader && peer.reader != 0) g_source_remove(peer.reader);
        if (!in_timer && peer.timer != 0) g_source_remove(peer.timer);
        peers.remove_if([&](const Peer& each) { return &each == &peer; });
    }
};

SingleInstance::SingleInstance(std::unique_ptr<State> state) : state_(std::move(state)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

InstanceRole SingleInstance::role() const {
    return state_->role;
}

const std::string& SingleInstance::problem() const {
    return state_->problem;
}

std::expected<SingleInstance, std::string> claim_single_instance(
    std::string_view identifier, std::vector<std::string> arguments,
    SingleInstance::SecondStartHandler on_second_start) {
    auto directory = shared_runtime_directory(identifier);
    if (!directory) return std::unexpected(directory.error());
    const std::string name(identifier);
    const fs::path lock_path = *directory / (name + "-sim.lock");

    auto state = std::make_unique<SingleInstance::State>();
    state->socket_path = *directory / (name + "-siw.sock");
    state->handler = std::move(on_second_start);
    state->lock.reset(
        ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (!state->lock) return std::unexpected(lock_path.string() + "：" + system_error_text(errno));

    std::string message;
    const auto give_up = Clock::now() + kReachWindow;
    for (;;) {
        auto locked = try_lock(state->lock.get());
        if (!locked) return std::unexpected(lock_path.string() + "：" + locked.error());
        if (*locked == Lock::taken) break;
        if (message.empty()) message = encode(arguments);
        const auto address = socket_address(state->socket_path);
        if (address && hand_over(*address, message) == Delivery::taken) {
            state->role = InstanceRole::handed_over;
            state->lock.reset();
            return SingleInstance(std::move(state));
        }
        if (Clock::now() >= give_up) {
            state->role = InstanceRole::without_receiver;
            state->problem = "另一个实例正在运行，但没有应答";
            state->lock.reset();
            return SingleInstance(std::move(state));
        }
        std::this_thread::sleep_for(kRetryPause);
    }

    if (auto listening = state->listen(); !listening) {
        state->role = InstanceRole::without_receiver;
        state->problem = "无法接收后续启动：" + listening.error();
    }
    return SingleInstance(std::move(state));
}

}  // namespace nimbrel::linux_desktop
