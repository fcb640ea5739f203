/*
 * Finds a directory for the user's runtime files. The one named by XDG_RUNTIME_DIR is preferred if
 * it passes the checks; otherwise a per-user directory under /tmp is created or reused, and
 * accepted only after its type, owner and mode are verified.
 */
#include "platform/linux/runtime_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/file_io.h"

namespace nimbrel::linux_desktop {

std::optional<std::filesystem::path> user_runtime_directory() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value == nullptr || value[0] != '/') return std::nullopt;
    struct stat info {};
    if (::stat(value, &info) != 0) return std::nullopt;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return std::nullopt;
    // Write permission for group or others disqualifies it: 0755 passes, 0775 does not.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::nullopt;
    return std::filesystem::path(value);
}

std::expected<std::filesystem::path, std::string> shared_runtime_directory(
    std::string_view identifier) {
    if (auto runtime = user_runtime_directory()) return *runtime;
    // The identifier must stay a single visible name directly under /tmp; "a/b" or ".." would lead
    // elsewhere. For user 1000, "app" gives /tmp/app-1000.
    if (identifier.empty() || identifier.find('/') != std::string_view::npos ||
        identifier.starts_with('.')) {
        return std::unexpected(system_error_text(EINVAL));
    }
    const std::filesystem::path directory =
        std::filesystem::path("/tmp") /
        (std::string(identifier) + "-" + std::to_string(::geteuid()));
    if (::mkdir(directory.c_str(), 0700) == 0) {
        // The umask may have taken bits away; nobody else can have touched it yet, since
        // /tmp lets only the owner of an entry remove or rename it.
        if (::chmod(directory.c_str(), 0700) != 0) {
            return std::unexpected(system_error_text(errno));
        }
    } else if (errno != EEXIST) {
        return std::unexpected(system_error_text(errno));
    }
    struct stat info {};
    // An existing entry may be anyone's, so it is examined before use. lstat does not follow a
    // link, so a symlink fails the directory test even if its target would pass. The mask includes
    // the special bits, so 01700 is refused too.
    if (::lstat(directory.c_str(), &info) != 0) return std::unexpected(system_error_text(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0700) {
        return std::unexpected("运行目录不安全：" + directory.string());
    }
    return directory;
}

}  // namespace nimbrel::linux_desktop
