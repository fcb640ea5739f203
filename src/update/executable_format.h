#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace nimbrel {

// The first bytes of an executable of the system this build runs on, and the refusal when a
// download does not begin with them (an error page, an archive, a truncated transfer).
#ifdef _WIN32
inline constexpr std::string_view kExecutableMagic = "MZ";
inline constexpr std::string_view kNotAnExecutable = "下载内容不是有效的 Windows 可执行文件";
#else
inline constexpr std::string_view kExecutableMagic =
    "\x7F"
    "ELF";
inline constexpr std::string_view kNotAnExecutable = "下载内容不是有效的 Linux 可执行文件";
#endif

std::expected<void, std::string> check_executable_format(std::string_view file);

}  // namespace nimbrel
