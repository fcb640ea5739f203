#include "commands/download.h"

namespace nimbrel {

std::expected<void, std::string> download_file(SystemServices& system, std::string_view url,
                                               const std::filesystem::path& destination) {
    const ProcessRequest curl{"curl",
                              {"-fsSL", "--retry", "2", "--connect-timeout", "15", "-o",
                               destination.string(), std::string(url)}};
    for (const ProcessRequest& tool : {curl, system.fallback_download(url, destination)}) {
        const auto status = system.run_and_wait(tool);
        if (status && *status == 0) return {};
    }
    return std::unexpected(std::string(kDownloadFailed));
}

}  // namespace nimbrel
