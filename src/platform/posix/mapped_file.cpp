/*
 * Maps a whole file for reading and unmaps it when the owning object ends. The descriptor is
 * needed only while mapping, since a mapping outlives the close of its file.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/file_io.h"

namespace nimbrel {

// Null covers default-constructed and moved-from objects and empty files, none of which own a
// mapping.
MappedFile::~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
}

std::expected<MappedFile, std::string> map_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(system_error_text(errno));
    struct stat status {};
    MappedFile mapped;
    // Kept apart from errno, which close may overwrite before the error is reported.
    int error = 0;
    if (::fstat(fd, &status) != 0) {
        error = errno;
    } else if (S_ISDIR(status.st_mode)) {
        // Opening a directory read-only succeeds, so this error has to be supplied by hand.
        error = EISDIR;
    } else if (status.st_size > 0) {
        // Reached only for a positive size, because mmap rejects a zero length; an empty file thus
        // succeeds with empty bytes().
        void* data = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ,
                            MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (data == MAP_FAILED) {
            error = errno;
        } else {
            mapped.data_ = static_cast<const char*>(data);
            mapped.size_ = static_cast<std::size_t>(status.st_size);
        }
    }
    ::close(fd);
    if (error != 0) return std::unexpected(system_error_text(error));
    return mapped;
}

}  // namespace nimbrel
