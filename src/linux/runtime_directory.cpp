#include "linux/runtime_directory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "common/file_io.h"

namespace nimbrel::linux_desktop {
namespace {

namespace fs = std::filesystem;

// `directory`, created with mode 0700 when missing, and accepted only as a real directory
// (not a link) owned by this user with mode 0700, so that nobody else can have prepared it.
std::expected<fs::path, std::string> private_directory(const fs::path& directory) {
    if (::mkdir(directory.c_str(), 0700) == 0) {
        // The umask may have taken bits away; nobody else can have touched it since it was
        // made (in /tmp only the owner of an entry may remove or rename it).
        if (::chmod(directory.c_str(), 0700) != 0) {
            return std::unexpected(system_error_text(errno));
        }
    } else if (errno != EEXIST) {
        return std::unexpected(system_error_text(errno));
    }
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0) return std::unexpected(system_error_text(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0700) {
        return std::unexpected("运行目录不安全：" + directory.string());
    }
    return directory;
}

}  // namespace

std::optional<fs::path> absolute_from_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> user_runtime_directory() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value == nullptr || value[0] != '/') return std::nullopt;
    struct stat info {};
    if (::stat(value, &info) != 0) return std::nullopt;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return std::nullopt;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::nullopt;
    return fs::path(value);
}

std::expected<fs::path, std::string> home_directory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return fs::path(home);
    }
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int failed = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (failed == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (failed != 0) return std::unexpected(system_error_text(failed));
        if (found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] == '\0') {
            return std::unexpected(system_error_text(ENOENT));
        }
        return fs::path(entry.pw_dir);
    }
}

std::expected<fs::path, std::string> shared_runtime_directory(std::string_view identifier) {
    if (auto runtime = user_runtime_directory()) return *runtime;
    if (identifier.empty() || identifier.find('/') != std::string_view::npos ||
        identifier.starts_with('.')) {
        return std::unexpected(system_error_text(EINVAL));
    }
    const std::string name = std::string(identifier) + "-" + std::to_string(::geteuid());
    if (auto in_tmp = private_directory(fs::path("/tmp") / name)) return in_tmp;

    // The fixed name in /tmp is taken (another user made it first, or it is not a private
    // directory): this user's cache directory is private as well, and every process of the
    // user finds it again the same way.
    fs::path cache = absolute_from_environment("XDG_CACHE_HOME").value_or(fs::path());
    if (cache.empty()) {
        auto home = home_directory();
        if (!home) return std::unexpected(home.error());
        cache = *home / ".cache";
    }
    std::error_code error;
    fs::create_directories(cache, error);
    if (error) return std::unexpected(error.message());
    return private_directory(cache / name);
}

}  // namespace nimbrel::linux_desktop
