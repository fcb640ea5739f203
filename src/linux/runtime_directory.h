#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel::linux_desktop {

// $XDG_RUNTIME_DIR when it can be trusted as this user's private directory: set, absolute, a
// directory owned by the user that neither the group nor others can write to.
std::optional<std::filesystem::path> user_runtime_directory();

// An environment variable that names an absolute path, as the XDG rules require; nothing
// when it is unset or relative.
std::optional<std::filesystem::path> absolute_from_environment(const char* name);

// The user's home: $HOME, else the password database's entry.
std::expected<std::filesystem::path, std::string> home_directory();

// A directory only this user can use, found again by every process of the user: the runtime
// directory above, else "/tmp/<identifier>-<uid>", created with mode 0700 when missing and
// used only as a real directory (not a link) owned by the user with mode 0700. When another
// user holds that name, "<identifier>-<uid>" in the user's cache directory takes its place,
// under the same rules.
std::expected<std::filesystem::path, std::string> shared_runtime_directory(
    std::string_view identifier);

}  // namespace nimbrel::linux_desktop
