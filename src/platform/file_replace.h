#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace nimbrel {

// Replaces `target` with `bytes` so that a crash or power cut at any moment leaves either the
// old or the new file, never none and never a torn one: the bytes go to `temporary` (created
// or truncated), are flushed to the disk, `temporary` is renamed over `target`, and the
// directory entry is flushed too. Errors are the system's own descriptions; on failure the
// target is untouched.
std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& target,
                                                         const std::filesystem::path& temporary,
                                                         std::string_view bytes);

// Renames a file, replacing any file already at `to` (atomic where the system allows).
std::expected<void, std::string> rename_file(const std::filesystem::path& from,
                                             const std::filesystem::path& to);

}  // namespace nimbrel
