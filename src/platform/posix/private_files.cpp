#include "platform/private_files.h"

#include <sys/stat.h>

#include <system_error>

namespace nimbrel {

std::expected<void, std::string> create_private_directory(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) return std::unexpected(error.message());
    (void)::chmod(directory.c_str(), S_IRWXU);
    return {};
}

void keep_private(const std::filesystem::path& file) {
    (void)::chmod(file.c_str(), S_IRUSR | S_IWUSR);
}

}  // namespace nimbrel
