/*
 * Writes and renames files through MoveFileExW, handing failures back as the system's error text.
 * A replacement is written and flushed under the temporary name before it is moved over the
 * target, so a failed write leaves the target as it was. Moving aside tries one numbered name
 * after another until one is free.
 */
#include "platform/file_replace.h"

#include <string>

#include "platform/win32/win32_error.h"

namespace nimbrel {
namespace {

bool write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile counts in a DWORD, so long input goes out in parts of at most 1 GiB: 2.5 GiB
        // takes 1, 1 and 0.5.
        const DWORD part =
            bytes.size() > 0x4000'0000U ? 0x4000'0000U : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), part, &written, nullptr)) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& target,
                                                         const std::filesystem::path& temporary,
                                                         std::string_view bytes) {
    {
        // The block closes this handle before the move, which the share mode of 0 would otherwise
        // block. CREATE_ALWAYS empties a leftover temporary file.
        UniqueHandle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) return last_win32_error();
        if (!write_all(file.get(), bytes) || !::FlushFileBuffers(file.get())) {
            return last_win32_error();
        }
    }
    // Write-through: the call returns once the new name is on the disk.
    if (!::MoveFileExW(temporary.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return last_win32_error();
    }
    return {};
}

std::expected<void, std::string> rename_file(const std::filesystem::path& from,
                                             const std::filesystem::path& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return last_win32_error();
    }
    return {};
}

std::expected<std::filesystem::path, std::string> move_aside(const std::filesystem::path& path) {
    constexpr int kMostCopies = 10'000;
    for (int copy = 1; copy <= kMostCopies; ++copy) {
        std::filesystem::path aside = path;
        // "a.json" becomes "a.json.bad", then "a.json.bad.2".
        aside += copy == 1 ? ".bad" : ".bad." + std::to_string(copy);
        // Without MOVEFILE_REPLACE_EXISTING the move fails instead of replacing, in one step.
        if (::MoveFileExW(path.c_str(), aside.c_str(), 0)) return aside;
        const DWORD error = ::GetLastError();
        // Only a taken name is worth another try; other errors end the search.
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            return std::unexpected(win32_error_text(error));
        }
    }
    return std::unexpected(win32_error_text(ERROR_ALREADY_EXISTS));
}

}  // namespace nimbrel
