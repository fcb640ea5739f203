#include "update/install.h"

#include "common/file_io.h"
#include "update/executable_format.h"
#include "update/publisher_check.h"
#include "update/publisher_signature.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

// A download arrives without execute permission; the new executable gets the permissions the
// running one has, so that it can be started and is no more open than before.
std::expected<void, std::string> take_permissions(const fs::path& update,
                                                  const fs::path& executable) {
    std::error_code error;
    fs::perms mode = fs::status(executable, error).permissions();
    if (error || mode == fs::perms::unknown) {
        mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
               fs::perms::others_read | fs::perms::others_exec;
    }
    fs::permissions(update, mode & fs::perms::all, error);
    if (error) return std::unexpected(error.message());
    return {};
}

}  // namespace

std::expected<void, std::string> install_update(Platform& platform, const fs::path& executable,
                                                const fs::path& update,
                                                const InstallOptions& options) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(update, error);
    if (error) return std::unexpected(error.message());
    if (size < kMinimumUpdateSize) {
        return std::unexpected("下载内容过小（" + std::to_string(size) +
                               " 字节），不是有效的安装包");
    }
    // The checks below and the signature cover the same bytes: the whole file, read once.
    auto bytes = read_whole_file(update);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto format = check_executable_format(*bytes); !format) return format;
    const auto version = check_publisher(update, *bytes, options.publisher);
    if (!version) return std::unexpected(version.error());
    if (!is_later_version(*version, options.running_version)) {
        return std::unexpected("更新文件的版本 " + *version + " 不比当前版本 " +
                               std::string(options.running_version) + " 新，已拒绝安装");
    }

    const fs::path directory = executable.parent_path();
    if (directory.empty()) return std::unexpected(std::string("无法定位程序目录"));
    if (executable.filename().empty()) return std::unexpected(std::string("无法定位程序文件名"));
    if (auto permitted = take_permissions(update, executable); !permitted) return permitted;

    const fs::path old_executable = directory / kOldExecutableName;
    fs::remove(old_executable, error);  // if it stays, the rename below says why
    if (auto moved = options.rename(executable, old_executable); !moved) {
        return std::unexpected("无法替换正在运行的程序：" + moved.error());
    }
    if (auto placed = options.rename(update, executable); !placed) {
        // Put the running program back; if even that fails, its file is still there under the
        // old name and the next update or a manual rename recovers it.
        (void)options.rename(old_executable, executable);
        return std::unexpected("更新文件替换失败：" + placed.error());
    }
    // From here the new version is in place; a failed start leaves it for the next start. It
    // starts after a delay, as a restart does: started at once, it would find this instance
    // still running, hand over to it and end, and this one ends too.
    if (auto started = platform.system.start_detached(platform.system.delayed_restart(executable));
        !started) {
        return std::unexpected(started.error());
    }
    if (platform.exit_app) platform.exit_app();
    return {};
}

}  // namespace nimbrel
