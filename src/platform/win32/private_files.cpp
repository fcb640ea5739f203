#include "platform/private_files.h"

#include <system_error>

namespace nimbrel {

// On Windows the history lives in the user's roaming profile, whose folders already grant
// access to the user, the system and administrators only; new files inherit that.
std::expected<void, std::string> create_private_directory(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) return std::unexpected(error.message());
    return {};
}

void keep_private(const std::filesystem::path&) {}

}  // namespace nimbrel
