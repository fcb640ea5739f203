#pragma once

// Errors carry the system's own words, which differ between systems: these are the words the
// tests expect, asked of the system where they come from.

#include <cerrno>
#include <string>

#include "common/file_io.h"
#ifdef _WIN32
#include "platform/win32/win32_error.h"
#endif

namespace nimbrel::testing {

// A file cannot be written because a folder holds its name.
inline std::string folder_in_the_way_text() {
#ifdef _WIN32
    return win32_error_text(ERROR_ACCESS_DENIED);
#else
    return system_error_text(EISDIR);
#endif
}

// A file was to be read, and a folder holds its name.
inline std::string folder_read_as_file_text() {
#ifdef _WIN32
    return system_error_text(EACCES);
#else
    return system_error_text(EISDIR);
#endif
}

// A file cannot be written because its folder does not exist.
inline std::string missing_folder_text() {
#ifdef _WIN32
    return win32_error_text(ERROR_PATH_NOT_FOUND);
#else
    return system_error_text(ENOENT);
#endif
}

// Windows lets only privileged users make symbolic links, and Wine none at all.
inline constexpr bool kSymbolicLinksWork =
#ifdef _WIN32
    false;
#else
    true;
#endif

}  // namespace nimbrel::testing
