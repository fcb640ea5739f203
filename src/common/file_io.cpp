#include "common/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace nimbrel {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// fopen with a path in the system's own encoding (UTF-16 on Windows, where plain fopen would
// take the ANSI code page and lose every character outside it).
std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return ::_wfopen(path.c_str(), wide_mode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace

std::string system_error_text(int error_number) {
    return std::generic_category().message(error_number);
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path,
                                                        std::size_t limit) {
    const FilePtr file(open_file(path, "rb"));
    if (!file) return std::unexpected(system_error_text(errno));
    // The size is only a hint; asking for it also turns a directory into its proper error.
    std::error_code error;
    const std::uintmax_t expected_size = std::filesystem::file_size(path, error);
    if (error) return std::unexpected(error.message());
    // Read to the end rather than trusting the size (the file may change meanwhile), into
    // memory that is written once: no zero-fill before the read.
    std::string content;
    bool failed = false;
    std::size_t capacity =
        static_cast<std::size_t>(std::min<std::uintmax_t>(expected_size, limit)) + 1;
    for (;;) {
        content.reserve(capacity);
        const std::size_t used = content.size();
        content.resize_and_overwrite(capacity, [&](char* data, std::size_t size) {
            const std::size_t got = std::fread(data + used, 1, size - used, file.get());
            failed = std::ferror(file.get()) != 0;
            return used + got;
        });
        if (failed || content.size() < capacity || capacity > limit) break;
        capacity = std::min(capacity * 2, limit + 1);
    }
    if (failed) return std::unexpected(system_error_text(errno ? errno : EIO));
    return content;
}

std::expected<void, std::string> write_whole_file(const std::filesystem::path& path,
                                                  std::string_view bytes) {
    FilePtr file(open_file(path, "wb"));
    if (!file) return std::unexpected(system_error_text(errno));
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        return std::unexpected(system_error_text(errno ? errno : EIO));
    }
    if (std::fclose(file.release()) != 0) return std::unexpected(system_error_text(errno));
    return {};
}

}  // namespace nimbrel
