#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "build_config.h"
#include "platform/file_replace.h"
#include "platform/platform.h"
#include "update/update_files.h"

namespace nimbrel {

// Anything smaller is an error page or a cut-off transfer, not a build of the program.
inline constexpr std::uintmax_t kMinimumUpdateSize = 1'000'000;

using RenameFile = std::function<std::expected<void, std::string>(const std::filesystem::path& from,
                                                                  const std::filesystem::path& to)>;

// What an installation trusts and how it moves files: the build's publisher (its Ed25519 key,
// or on Windows its certificate's subject), its own version (an update must sign a later one)
// and the system's rename unless a caller (a test) says otherwise.
struct InstallOptions {
    std::string_view publisher = build::kUpdatePublisher;
    std::string_view running_version = build::kVersion;
    RenameFile rename = rename_file;
};

// Replaces the running `executable` with the downloaded `update` after checking its size, its
// executable format, its publisher's signature and that the version it signs is later: the running
// file is moved aside as "nimbrel_old.exe" and the update takes its name (moved back should that
// fail). Then the new executable is started without arguments and the program is asked to exit.
// Until the first move, a failure changes nothing; the update file stays for the next attempt or
// start.
std::expected<void, std::string> install_update(Platform& platform,
                                                const std::filesystem::path& executable,
                                                const std::filesystem::path& update,
                                                const InstallOptions& options = {});

}  // namespace nimbrel
