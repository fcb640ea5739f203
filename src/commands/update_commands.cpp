/*
 * Puts a new executable beside the running one and hands it to install_update, taking the bytes
 * either from an https download or from base64 text. Both ways write to the same file name in the
 * program's directory and end in `install`, which deletes that file when the installation fails.
 * The entries in the command table pass default options, while the two public functions take
 * theirs from the caller.
 */
#include "commands/update_commands.h"

#include "commands/download.h"
#include "common/file_io.h"
#include "update/base64.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

struct RunningExecutable {
    fs::path file;
    fs::path directory;
};

// The directory in the result is never empty. For a bare name such as "app", parent_path() is
// empty, and joining the update's name to it would point into the working directory instead of the
// program's.
std::expected<RunningExecutable, std::string> locate_executable(SystemServices& system) {
    auto file = system.executable_path();
    if (!file) return std::unexpected(file.error());
    fs::path directory = file->parent_path();
    if (directory.empty()) return std::unexpected(std::string("无法定位程序目录"));
    return RunningExecutable{std::move(*file), std::move(directory)};
}

CommandResult install(CommandContext& context, const RunningExecutable& executable,
                      const fs::path& update, const InstallOptions& options) {
    if (auto installed = install_update(context.app.platform, executable.file, update, options);
        !installed) {
        // A refused or failed file is of no use beside the program (once in place, the new
        // build is no longer under this name).
        std::error_code ignored;
        // The overload with an error code does not throw, so a failed removal cannot hide the
        // installation error returned next.
        fs::remove(update, ignored);
        return std::unexpected(installed.error());
    }
    return std::string(kJsonNull);
}

CommandResult run_update_from(CommandContext& context, const CommandArgs& args) {
    return update_from(context, args, InstallOptions{});
}

CommandResult run_install_update_b64(CommandContext& context, const CommandArgs& args) {
    return install_update_b64(context, args, InstallOptions{});
}

constexpr CommandEntry kUpdateCommands[] = {
    {"update_from", run_update_from},
    {"install_update_b64", run_install_update_b64},
};

}  // namespace

CommandResult update_from(CommandContext& context, const CommandArgs& args,
                          const InstallOptions& options) {
    auto url = args.string("url");
    if (!url) return std::unexpected(url.error());
    if (!url->starts_with("https://")) {
        return std::unexpected(std::string("仅允许 https 下载地址"));
    }
    SystemServices& system = context.app.platform.system;
    auto executable = locate_executable(system);
    if (!executable) return std::unexpected(executable.error());
    const fs::path update = executable->directory / kUpdateFileName;
    std::error_code ignored;
    // Clears away what an earlier attempt may have left under this name. A missing file is no
    // error for remove.
    fs::remove(update, ignored);
    if (auto downloaded = download_file(system, *url, update); !downloaded) {
        return std::unexpected(downloaded.error());
    }
    return install(context, *executable, update, options);
}

CommandResult install_update_b64(CommandContext& context, const CommandArgs& args,
                                 const InstallOptions& options) {
    auto data = args.string("data");
    if (!data) return std::unexpected(data.error());
    // Decoding comes before anything is written, so malformed text leaves the directory as it was.
    auto bytes = decode_base64(*data);
    if (!bytes) return std::unexpected("更新数据解码失败：" + bytes.error());
    data->clear();
    data->shrink_to_fit();  // an executable's worth of text is no longer needed
    auto executable = locate_executable(context.app.platform.system);
    if (!executable) return std::unexpected(executable.error());
    const fs::path update = executable->directory / kUpdateFileName;
    // The write truncates an existing file, so this way needs no removal beforehand.
    if (auto written = write_whole_file(update, *bytes); !written) {
        return std::unexpected(written.error());
    }
    return install(context, *executable, update, options);
}

std::span<const CommandEntry> update_commands() {
    return kUpdateCommands;
}

}  // namespace nimbrel
