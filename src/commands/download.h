#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/system_services.h"

namespace nimbrel {

inline constexpr std::string_view kDownloadFailed =
    "下载失败（curl 与 PowerShell 均失败，请检查网络）";

// Fetches `url` into `destination` with curl, and with the system's second tool when curl
// fails. Success means a tool ended with status 0.
std::expected<void, std::string> download_file(SystemServices& system, std::string_view url,
                                               const std::filesystem::path& destination);

}  // namespace nimbrel
