#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace nimbrel {

// The system's own description of an errno value, as shown to the user.
std::string system_error_text(int error_number);

// Reads a whole file, or at most `limit` + 1 bytes of it: a result longer than `limit` says
// that the file is longer, without reading (or taking memory for) the rest.
std::expected<std::string, std::string> read_whole_file(
    const std::filesystem::path& path, std::size_t limit = std::string().max_size() - 1);

// Creates or truncates the file and writes the bytes (no flush to the disk).
std::expected<void, std::string> write_whole_file(const std::filesystem::path& path,
                                                  std::string_view bytes);

}  // namespace nimbrel
