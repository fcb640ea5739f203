/*
 * Maps a whole file read-only and hands the view to a MappedFile, whose destructor unmaps it. Both
 * handles close when the function returns, and failures come back as error text.
 */
#include "platform/mapped_file.h"

#include <utility>

#include "platform/win32/win32_error.h"

namespace nimbrel {

MappedFile::~MappedFile() {
    if (data_ != nullptr) ::UnmapViewOfFile(data_);
}

std::expected<MappedFile, std::string> map_file(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_win32_error();
    // Without this test CreateFileW would refuse a directory with a misleading "access denied".
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return std::unexpected(std::make_error_code(std::errc::is_a_directory).message());
    }
    // Sharing writes and deletes lets the open succeed while another program has the file open for
    // writing, as long as that program shares reading.
    const UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return last_win32_error();
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return last_win32_error();
    MappedFile mapped;
    if (size.QuadPart == 0) return mapped;  // an empty file cannot be mapped
    // A maximum size of 0 in both halves means the file's current size.
    const UniqueHandle mapping(
        ::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping.valid()) return last_win32_error();
    // The view keeps the mapping alive once both handles are closed.
    const void* data = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
    if (data == nullptr) return last_win32_error();
    mapped.data_ = static_cast<const char*>(data);
    mapped.size_ = static_cast<std::size_t>(size.QuadPart);
    return mapped;
}

}  // namespace nimbrel
