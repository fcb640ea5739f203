#pragma once

#include <string_view>

namespace nimbrel {

// Files beside the running executable during an update (the same names on every system).
inline constexpr std::string_view kUpdateFileName = "nimbrel_update.tmp.exe";
inline constexpr std::string_view kOldExecutableName = "nimbrel_old.exe";

}  // namespace nimbrel
