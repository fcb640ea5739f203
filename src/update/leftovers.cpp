/*
 * Deletes two fixed names beside the running executable; a file already gone is no error.
 */
#include "update/leftovers.h"

#include <filesystem>

#include "update/update_files.h"

namespace nimbrel {

void remove_update_leftovers(SystemServices& system) {
    const auto executable = system.executable_path();
    if (!executable) return;
    const std::filesystem::path directory = executable->parent_path();
    // Joined to an empty path, the names would resolve against the working directory.
    if (directory.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(directory / kOldExecutableName, ignored);
    std::filesystem::remove(directory / kUpdateFileName, ignored);
}

}  // namespace nimbrel
