#include "linux/linux_system.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "build_config.h"
#include "common/file_io.h"
#include "linux/autostart_entry.h"
#include "linux/child_process.h"
#include "linux/runtime_directory.h"
#include "platform/file_replace.h"

namespace nimbrel::linux_desktop {
namespace {

namespace fs = std::filesystem;

// Still the private directory made earlier: something (a /tmp cleaner) may have removed it.
bool still_private(const fs::path& directory) {
    struct stat info {};
    return ::lstat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
}

}  // namespace

LinuxSystemServices::~LinuxSystemServices() {
    if (made_temp_directory_) {
        std::error_code ignored;
        fs::remove_all(*made_temp_directory_, ignored);
    }
}

std::expected<fs::path, std::string> LinuxSystemServices::data_directory() {
    const fs::path name{std::string(build::kAppIdentifier)};
    if (auto data_home = absolute_from_environment("XDG_DATA_HOME")) return *data_home / name;
    auto home = home_directory();
    if (!home) return std::unexpected(home.error());
    return *home / ".local" / "share" / name;
}

std::expected<fs::path, std::string> LinuxSystemServices::private_temp_directory() {
    if (auto runtime = user_runtime_directory()) return *runtime;
    const std::lock_guard lock(temp_mutex_);
    if (made_temp_directory_ && still_private(*made_temp_directory_)) {
        return *made_temp_directory_;
    }
    const fs::path base = absolute_from_environment("TMPDIR").value_or(fs::path("/tmp"));
    std::string pattern = (base / (std::string(build::kAppIdentifier) + "-XXXXXX")).string();
    // mkdtemp picks a fresh name and creates it with mode 0700, or fails.
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(system_error_text(errno));
    made_temp_directory_ = fs::path(pattern);
    return *made_temp_directory_;
}

std::expected<fs::path, std::string> LinuxSystemServices::executable_path() {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
        if (length < 0) return std::unexpected(system_error_text(errno));
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            break;
        }
        target.resize(target.size() * 2);
    }
    // A package upgrade replaces the file under the running program; the kernel then names
    // the old one "<path> (deleted)". The path itself is what a restart should start.
    constexpr std::string_view kDeleted = " (deleted)";
    if (target.ends_with(kDeleted) && ::access(target.c_str(), F_OK) != 0) {
        const std::string replaced = target.substr(0, target.size() - kDeleted.size());
        if (::access(replaced.c_str(), F_OK) == 0) target = replaced;
    }
    return fs::path(target);
}

std::expected<int, std::string> LinuxSystemServices::run_and_wait(const ProcessRequest& request) {
    return run_child_and_wait(request);
}

std::expected<void, std::string> LinuxSystemServices::start_detached(
    const ProcessRequest& request) {
    return start_detached_child(request);
}

std::expected<void, std::string> LinuxSystemServices::open_url(std::string_view url) {
    // Detached: xdg-open may run the browser itself and stay until it is closed.
    return start_detached_child(ProcessRequest{"xdg-open", {std::string(url)}});
}

void LinuxSystemServices::return_freed_memory() {
    // glibc keeps freed blocks in its arenas, and after a large block is freed it raises the
    // size from which it maps blocks of their own; trimming gives every free page back.
    ::malloc_trim(0);
}

ProcessRequest LinuxSystemServices::fallback_download(std::string_view url,
                                                      const fs::path& destination) {
    // The same as the curl call: quiet, redirects followed (wget's default), three attempts,
    // 15 s to connect, non-zero status on an HTTP error. "--" ends the options so that no
    // address is ever read as one.
    return {"wget",
            {"--quiet", "--tries=3", "--connect-timeout=15",
             "--output-document=" + destination.string(), "--", std::string(url)}};
}

ProcessRequest LinuxSystemServices::delayed_restart(const fs::path& executable) {
    // The path is the script's $0, so no character of it is ever read as shell syntax.
    return {"/bin/sh", {"-c", "sleep 2; exec \"$0\"", executable.string()}};
}

namespace {

std::expected<fs::path, std::string> autostart_entry_path() {
    fs::path config;
    if (auto config_home = absolute_from_environment("XDG_CONFIG_HOME")) {
        config = *config_home;
    } else {
        auto home = home_directory();
        if (!home) return std::unexpected(home.error());
        config = *home / ".config";
    }
    return config / "autostart" / (std::string(build::kAppIdentifier) + ".desktop");
}

}  // namespace

std::expected<bool, std::string> LinuxSystemServices::starts_at_login() {
    const auto path = autostart_entry_path();
    if (!path) return std::unexpected(path.error());
    std::error_code error;
    const bool exists = fs::exists(*path, error);
    if (error) return std::unexpected(error.message());
    if (!exists) return false;
    // An entry the desktop's own settings switched off is there but hidden.
    const auto text = read_whole_file(*path, std::size_t{64} << 10);
    if (!text) return std::unexpected(text.error());
    return !autostart_entry_is_off(*text);
}

std::expected<void, std::string> LinuxSystemServices::set_start_at_login(bool on) {
    const auto path = autostart_entry_path();
    if (!path) return std::unexpected(path.error());
    std::error_code error;
    if (!on) {
        fs::remove(*path, error);
        if (error) return std::unexpected(error.message());
        return {};
    }
    const auto executable = executable_path();
    if (!executable) return std::unexpected(executable.error());
    fs::create_directories(path->parent_path(), error);
    if (error) return std::unexpected(error.message());
    fs::path temporary = *path;
    temporary += ".tmp";
    return replace_file_atomically(*path, temporary, autostart_entry(*executable));
}

}  // namespace nimbrel::linux_desktop
