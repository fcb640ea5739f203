#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace nimbrel {

// The history may hold copied passwords: its folders and files are the user's alone, whatever
// the umask says and whatever an older version left behind.

// Creates `directory` and any missing parents, and makes `directory` itself usable by its
// owner only (mode 0700 on POSIX), also when it existed before. Errors of the creation are the
// system's text; a file system that keeps no modes is no error.
std::expected<void, std::string> create_private_directory(const std::filesystem::path& directory);

// Makes an existing file readable and writable by its owner only (mode 0600 on POSIX). A
// missing file, a link (whose target is not changed), or a file system that keeps no modes,
// changes nothing. create_private_directory does not follow a link either.
void keep_private(const std::filesystem::path& file);

}  // namespace nimbrel
