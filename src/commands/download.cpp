/*
 * Runs curl and then the system's own fallback tool, one at a time, until one ends with status 0.
 * A tool that cannot be run counts as failed, just like one that exits with another status.
 */
#include "commands/download.h"

namespace nimbrel {

std::expected<void, std::string> download_file(SystemServices& system, std::string_view url,
                                               const std::filesystem::path& destination) {
    // With -f an HTTP error such as 404 makes curl exit non-zero, so an error page does not count
    // as a download and the fallback gets its turn.
    const ProcessRequest curl{"curl",
                              {"-fsSL", "--retry", "2", "--connect-timeout", "15", "-o",
                               destination.string(), std::string(url)}};
    const ProcessRequest fallback = system.fallback_download(url, destination);
    for (const ProcessRequest& tool : {curl, fallback}) {
        const auto status = system.run_and_wait(tool);
        if (status && *status == 0) return {};
    }
    return std::unexpected(download_failed_text(fallback.program));
}

std::string download_failed_text(std::string_view second_tool) {
    const std::string_view name = second_tool == "powershell" ? "PowerShell" : second_tool;
    return "下载失败（curl 与 " + std::string(name) + " 均失败，请检查网络）";
}

}  // namespace nimbrel
