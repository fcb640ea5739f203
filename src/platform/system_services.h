#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbrel {

// A program to start: the executable (looked up on PATH when it has no directory part) and
// its arguments, each passed as one argument, never through a shell.
struct ProcessRequest {
    std::string program;
    std::vector<std::string> arguments;
    // Variables set in the child's environment besides (or over) this process's own: a way to
    // hand a command interpreter a value without writing it into its command text.
    std::vector<std::pair<std::string, std::string>> environment = {};

    bool operator==(const ProcessRequest&) const = default;
};

class SystemServices {
  public:
    virtual ~SystemServices() = default;
    // Where the program keeps its files.
    virtual std::expected<std::filesystem::path, std::string> data_directory() = 0;
    // A directory only the current user can write to.
    virtual std::expected<std::filesystem::path, std::string> private_temp_directory() = 0;
    virtual std::expected<std::filesystem::path, std::string> executable_path() = 0;
    // Starts the program without a console window and waits for it: its exit status.
    virtual std::expected<int, std::string> run_and_wait(const ProcessRequest& request) = 0;
    // Starts the program without a console window and lets it run on its own.
    virtual std::expected<void, std::string> start_detached(const ProcessRequest& request) = 0;
    // Opens the address in the user's browser.
    virtual std::expected<void, std::string> open_url(std::string_view url) = 0;

    // The system's second download tool, for when curl fails: fetch `url` into
    // `destination`, exit status 0 on success.
    virtual ProcessRequest fallback_download(std::string_view url,
                                             const std::filesystem::path& destination) = 0;
    // Hands memory the process has freed but still holds back to the system: called after
    // work on a picture, whose buffers run to tens of megabytes and would otherwise stay.
    virtual void return_freed_memory() = 0;

    // Whether the program starts, hidden in the tray, when the user logs in; and turning
    // that on or off (an XDG autostart entry on Linux, the Run key on Windows).
    virtual std::expected<bool, std::string> starts_at_login() = 0;
    virtual std::expected<void, std::string> set_start_at_login(bool on) = 0;

    // A command that waits about two seconds (while this process ends) and then starts
    // `executable` again, with the path passed as an argument, never spliced into script text.
    virtual ProcessRequest delayed_restart(const std::filesystem::path& executable) = 0;
};

}  // namespace nimbrel
