#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "common/file_io.h"

namespace nimbrel {
namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

std::unexpected<std::string> last_error() {
    return std::unexpected(system_error_text(errno));
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& target,
                                                         const std::filesystem::path& temporary,
                                                         std::string_view bytes) {
    {
        FileDescriptor file(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (file.get() < 0) return last_error();
        // A temporary file left by an earlier run keeps its mode through O_TRUNC.
        (void)::fchmod(file.get(), 0600);
        if (!write_all(file.get(), bytes) || ::fsync(file.get()) != 0) return last_error();
        if (::close(file.release()) != 0) return last_error();
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) return last_error();
    // The rename is durable only once the directory itself is on the disk. The new content is
    // already in place for every reader, so a failure here is not reported as a failed save.
    std::filesystem::path directory = target.parent_path();
    if (directory.empty()) directory = ".";
    const FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return {};
}

std::expected<void, std::string> rename_file(const std::filesystem::path& from,
                                             const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

std::expected<std::filesystem::path, std::string> move_aside(const std::filesystem::path& path) {
    constexpr int kMostCopies = 10'000;
    for (int copy = 1; copy <= kMostCopies; ++copy) {
        std::filesystem::path aside = path;
        aside += copy == 1 ? ".bad" : ".bad." + std::to_string(copy);
        // RENAME_NOREPLACE fails instead of replacing, in one step, so two starts racing for
        // the same name cannot destroy each other's copy.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            return aside;
        }
        if (errno != EEXIST) return last_error();
    }
    return std::unexpected(system_error_text(EEXIST));
}

}  // namespace nimbrel
