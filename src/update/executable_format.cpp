/*
 * Compares only the leading bytes, so a file shorter than the magic is refused.
 */
#include "update/executable_format.h"

namespace nimbrel {

std::expected<void, std::string> check_executable_format(std::string_view file) {
    if (!file.starts_with(kExecutableMagic)) return std::unexpected(std::string(kNotAnExecutable));
    return {};
}

}  // namespace nimbrel
