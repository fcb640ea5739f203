#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/system_services.h"

namespace nimbrel::linux_desktop {

// System services of the desktop program: XDG directories, /proc, and child programs
// started without a shell (child_process.h).
class LinuxSystemServices final : public SystemServices {
  public:
    LinuxSystemServices() = default;
    // Removes the temporary directory this object made, if it made one.
    ~LinuxSystemServices() override;
    LinuxSystemServices(const LinuxSystemServices&) = delete;
    LinuxSystemServices& operator=(const LinuxSystemServices&) = delete;

    // $XDG_DATA_HOME/<identifier> when XDG_DATA_HOME is absolute, else
    // <home>/.local/share/<identifier>; not created here.
    std::expected<std::filesystem::path, std::string> data_directory() override;
    // $XDG_RUNTIME_DIR when it is private to the user, else a directory made once with
    // mkdtemp under $TMPDIR or /tmp.
    std::expected<std::filesystem::path, std::string> private_temp_directory() override;
    std::expected<std::filesystem::path, std::string> executable_path() override;
    std::expected<int, std::string> run_and_wait(const ProcessRequest& request) override;
    std::expected<void, std::string> start_detached(const ProcessRequest& request) override;
    // Hands the address to xdg-open; only a failure to start xdg-open is seen here.
    std::expected<void, std::string> open_url(std::string_view url) override;
    void return_freed_memory() override;
    ProcessRequest fallback_download(std::string_view url,
                                     const std::filesystem::path& destination) override;
    ProcessRequest delayed_restart(const std::filesystem::path& executable) override;
    // $XDG_CONFIG_HOME/autostart/<identifier>.desktop (else ~/.config/autostart/...), which
    // starts this executable with --hidden.
    std::expected<bool, std::string> starts_at_login() override;
    std::expected<void, std::string> set_start_at_login(bool on) override;

  private:
    std::mutex temp_mutex_;
    std::optional<std::filesystem::path> made_temp_directory_;
};

}  // namespace nimbrel::linux_desktop
