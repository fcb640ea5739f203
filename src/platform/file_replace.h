#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace nimbrel {

// Replaces `target` with `bytes` so that a crash or power cut at any moment leaves either the
// old or the new file, never none and never a torn one: the bytes go to `temporary` (created
// or truncated), are flushed to the disk, `temporary` is renamed over `target`, and the
// directory entry is flushed too. The new file is readable and writable by its owner only.
// Errors are the system's own descriptions; on failure the target is untouched.
std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& target,
                                                         const std::filesystem::path& temporary,
                                                         std::string_view bytes);

// Renames a file, replacing any file already at `to` (atomic where the system allows).
std::expected<void, std::string> rename_file(const std::filesystem::path& from,
                                             const std::filesystem::path& to);

// Moves a damaged file out of the way without destroying anything: to "<path>.bad", or when
// that name is taken to "<path>.bad.2", "<path>.bad.3" and so on; an existing file is never
// replaced, so every earlier copy stays. Answers the name it now has.
std::expected<std::filesystem::path, std::string> move_aside(const std::filesystem::path& path);

// Called before the first save over a file that could not be read as what it should hold:
// the file may be all the user has, so it goes aside (move_aside) instead of being
// overwritten. A file that is gone by now needs nothing; one that stays is an error.
inline std::expected<void, std::string> keep_unreadable_file(const std::filesystem::path& path) {
    if (auto moved = move_aside(path); !moved) {
        std::error_code error;
        if (std::filesystem::exists(path, error) || error) return std::unexpected(moved.error());
    }
    return {};
}

}  // namespace nimbrel
