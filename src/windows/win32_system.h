#pragma once

#include <windows.h>

#include <shlobj.h>

#include <functional>

#include "platform/system_services.h"

namespace nimbrel::windows_desktop {

// The program's folder (named by its identifier) inside a known folder of the user's.
std::expected<std::filesystem::path, std::string> app_folder_in_known_folder(
    REFKNOWNFOLDERID known);

// Folders, child programs, the browser and the update tools, the Windows way.
class Win32SystemServices final : public SystemServices {
  public:
    // The roaming application data folder (FOLDERID_RoamingAppData) + the identifier.
    std::expected<std::filesystem::path, std::string> data_directory() override;
    // The user's own temporary folder (GetTempPath2W, else GetTempPathW) + the identifier.
    std::expected<std::filesystem::path, std::string> private_temp_directory() override;
    std::expected<std::filesystem::path, std::string> executable_path() override;
    // A program named without a folder is looked for in the system folder, then in the
    // absolute folders of PATH; never in the current folder.
    std::expected<int, std::string> run_and_wait(const ProcessRequest& request) override;
    std::expected<void, std::string> start_detached(const ProcessRequest& request) override;
    std::expected<void, std::string> open_url(std::string_view url) override;
    void return_freed_memory() override;
    // PowerShell's Invoke-WebRequest, both values written as single-quoted literals.
    ProcessRequest fallback_download(std::string_view url,
                                     const std::filesystem::path& destination) override;
    // "cmd" waits with three pings, then starts the program: its path reaches cmd as a
    // variable of its environment, so no character of it is ever read as cmd syntax.
    ProcessRequest delayed_restart(const std::filesystem::path& executable) override;
    // The value "Nimbrel" of HKCU\Software\Microsoft\Windows\CurrentVersion\Run: this
    // executable with --hidden (the installer writes the same value).
    std::expected<bool, std::string> starts_at_login() override;
    std::expected<void, std::string> set_start_at_login(bool on) override;
};

// Runs `work` on a thread of its own in a single-threaded apartment, and waits for it: what
// the shell's functions need, whatever apartment the calling thread has.
void run_in_single_threaded_apartment(const std::function<void()>& work);

// A PowerShell single-quoted literal of `value`: every quote character PowerShell takes as a
// single quote (' and the typographic ‘ ’ ‚ ‛) doubled.
std::string powershell_literal(std::string_view value);

}  // namespace nimbrel::windows_desktop
