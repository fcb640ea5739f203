#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>

namespace nimbrel {

std::expected<void, std::string> create_private_directory(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) return std::unexpected(error.message());
    // Never through a link: the folder it leads to may be anybody's.
    (void)::fchmodat(AT_FDCWD, directory.c_str(), S_IRWXU, AT_SYMLINK_NOFOLLOW);
    return {};
}

void keep_private(const std::filesystem::path& file) {
    (void)::fchmodat(AT_FDCWD, file.c_str(), S_IRUSR | S_IWUSR, AT_SYMLINK_NOFOLLOW);
}

}  // namespace nimbrel
