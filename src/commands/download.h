#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/system_services.h"

namespace nimbrel {

// The message when both tools failed; it names the second tool this system really used
// ("wget" gives "下载失败（curl 与 wget 均失败，请检查网络）").
std::string download_failed_text(std::string_view second_tool);

// Fetches `url` into `destination` with curl, and with the system's second tool when curl
// fails. Success means a tool ended with status 0.
std::expected<void, std::string> download_file(SystemServices& system, std::string_view url,
                                               const std::filesystem::path& destination);

}  // namespace nimbrel
