/*
 * Starts other programs, finds the app's folders and own path, opens addresses and manages the
 * per-user start at sign-in. A ProcessRequest passes through start(), which finds the program,
 * builds its command line and environment, and creates the process; run_and_wait keeps the handle
 * for the exit code, start_detached drops it. fallback_download and delayed_restart only build
 * requests, written for the quoting that command_line_for applies to them. Failures come back as
 * text in std::expected. Text is UTF-8 outside and wide at the system calls.
 */
#include "windows/win32_system.h"

#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <malloc.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cwctype>
#include <thread>

#include "build_config.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_error.h"
#include "windows/command_line_quoting.h"

namespace nimbrel::windows_desktop {
namespace {

namespace fs = std::filesystem;

// Carries the executable's path from delayed_restart to cmd, which expands it inside the command
// it runs.
constexpr std::string_view kRestartVariable = "NIMBREL_RESTART_PATH";

fs::path app_folder_in(const fs::path& base) {
    return base / wide(build::kAppIdentifier);
}

bool is_file(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A name holding a slash, backslash or colon is returned unchecked, so a missing file shows up
// only when CreateProcessW fails. A bare name is looked for in the system directory first, then in
// PATH's order; the current directory is not searched on its own account.
std::expected<fs::path, std::string> find_program(std::string_view program) {
    const fs::path named(wide(program));
    if (program.find_first_of("\\/:") != std::string_view::npos) return named;
    std::vector<fs::path> folders;
    wchar_t system[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    if (length > 0 && length < MAX_PATH) folders.emplace_back(std::wstring(system, length));
    const DWORD path_size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
    // The first call's size counts the closing NUL, the second call's result does not, so the
    // resize trims it. With PATH unset both give 0 and the text stays empty.
    std::wstring path(path_size, L'\0');
    path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), path_size));
    // For "C:\a;D:\b" (9 characters) the first pass ends at 4 and the next starts at 5; find then
    // gives npos, min makes it 9, and start becomes 10, which ends the loop.
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find(L';', start), path.size());
        const fs::path folder(path.substr(start, end - start));
        // Empty and relative entries are dropped, as they would depend on the current directory.
        if (folder.is_absolute()) folders.push_back(folder);
        start = end + 1;
    }
    for (const fs::path& folder : folders) {
        // The name as given wins over the one with ".exe" within a folder, and an earlier folder
        // wins over a later one.
        for (fs::path candidate : {folder / named, folder / (named.wstring() + L".exe")}) {
            if (is_file(candidate)) return candidate;
        }
    }
    return std::unexpected(win32_error_text(ERROR_FILE_NOT_FOUND));
}

// Windows ignores case in variable and file names, so "Path" and "PATH" must count as one.
bool same_name(std::wstring_view a, std::wstring_view b) {
    return std::ranges::equal(
        a, b, [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

// This process's environment with the request's variables put over it, as CreateProcessW
// takes it: "NAME=value" strings, each ended by a NUL, and one more NUL.
std::wstring environment_block(const ProcessRequest& request) {
    std::wstring block;
    wchar_t* own = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = own; entry != nullptr && *entry != L'\0';) {
        const std::wstring_view text(entry);
        // The search starts at 1 because Windows keeps entries such as "=C:=C:\work", whose name
        // begins with an equals sign: here the name is "=C:".
        const std::wstring_view name = text.substr(0, text.find(L'=', 1));
        const bool replaced = std::ranges::any_of(
            request.environment,
            [name](const auto& variable) { return same_name(wide(variable.first), name); });
        if (!replaced) block.append(text).push_back(L'\0');
        entry += text.size() + 1;
    }
    if (own != nullptr) ::FreeEnvironmentStringsW(own);
    for (const auto& [name, value] : request.environment)
        block.append(wide(name + "=" + value)).push_back(L'\0');
    // With the last entry's own NUL this makes the double NUL that ends the block.
    block.push_back(L'\0');
    return block;
}

// cmd reads the rest of its command line itself, by rules of its own: its arguments are
// written as they are. Every other program gets them quoted for the C runtime's parser.
std::wstring command_line_for(const fs::path& program, const ProcessRequest& request) {
    const std::string name = narrow(program.wstring());
    // The stem drops the extension, so "cmd" and "cmd.exe" both match, with or without a folder.
    if (same_name(program.stem().wstring(), L"cmd")) {
        std::string line = quote_windows_argument(name);
        for (const std::string& argument : request.arguments)
            line += " " + argument;
        return wide(line);
    }
    return wide(windows_command_line(name, request.arguments));
}

// Returns the process handle, which the caller owns; the thread handle is closed here. No handles
// are inherited by the child.
std::expected<UniqueHandle, std::string> start(const ProcessRequest& request) {
    const auto program = find_program(request.program);
    if (!program) return std::unexpected(program.error());
    // Not const: CreateProcessW may write into the command line's buffer.
    std::wstring line = command_line_for(*program, request);
    std::wstring environment;
    // A block passed to CreateProcessW replaces the whole environment, hence the merged copy.
    // Without variables of its own the request passes null and the child inherits this process's.
    if (!request.environment.empty()) environment = environment_block(request);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, FALSE,
                          CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                          environment.empty() ? nullptr : environment.data(), nullptr, &startup,
                          &process)) {
        return last_win32_error();
    }
    ::CloseHandle(process.hThread);
    return UniqueHandle(process.hProcess);
}

}  // namespace

// Inside single quotes PowerShell expands nothing, and a doubled quote stands for one: it's
// becomes 'it''s'. PowerShell also takes the curly quotes as delimiters, so they are doubled too.
std::string powershell_literal(std::string_view value) {
    static constexpr std::string_view kQuotes[] = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};
    std::string literal = "'";
    for (std::size_t i = 0; i < value.size();) {
        const auto quote = std::ranges::find_if(
            kQuotes, [&](std::string_view q) { return value.substr(i).starts_with(q); });
        if (quote != std::end(kQuotes)) {
            // Skipping the quote's full size matters: the curly ones take several bytes in UTF-8.
            literal.append(*quote).append(*quote);
            i += quote->size();
        } else {
            literal += value[i++];
        }
    }
    return literal + "'";
}

std::expected<fs::path, std::string> app_folder_in_known_folder(REFKNOWNFOLDERID known) {
    PWSTR folder = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(known, 0, nullptr, &folder);
    if (FAILED(result)) {
        ::CoTaskMemFree(folder);
        return std::unexpected(win32_error_text(static_cast<DWORD>(result)));
    }
    // Copied before the system's buffer is freed.
    const fs::path base(folder);
    ::CoTaskMemFree(folder);
    return app_folder_in(base);
}

std::expected<fs::path, std::string> Win32SystemServices::data_directory() {
    return app_folder_in_known_folder(FOLDERID_RoamingAppData);
}

std::expected<fs::path, std::string> Win32SystemServices::private_temp_directory() {
    // GetTempPath2W (Windows 11) gives a process running as SYSTEM a folder of its own.
    using GetTempPath = DWORD(WINAPI*)(DWORD, LPWSTR);
    // Looked up at run time, once, since importing it directly would keep the program from loading
    // on systems without it.
    static const auto get_temp_path2 = reinterpret_cast<GetTempPath>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
    const GetTempPath get_temp_path = get_temp_path2 != nullptr ? get_temp_path2 : ::GetTempPathW;
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = get_temp_path(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) return last_win32_error();
    const fs::path folder = app_folder_in(fs::path(std::wstring(buffer, length)));
    std::error_code error;
    // A folder that already exists is not an error.
    fs::create_directories(folder, error);
    if (error) return std::unexpected(error.message());
    return folder;
}

std::expected<fs::path, std::string> Win32SystemServices::executable_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return last_win32_error();
        // A result equal to the buffer's size means the path was cut off, so only a smaller one is
        // accepted; otherwise the buffer doubles, 260 to 520 to 1040.
        if (length < path.size()) {
            path.resize(length);
            return fs::path(path);
        }
        path.resize(path.size() * 2);
    }
}

// Blocks without a time limit. A nonzero exit status is a value, not an error; a crash status such
// as 0xC0000005 comes out negative.
std::expected<int, std::string> Win32SystemServices::run_and_wait(const ProcessRequest& request) {
    const auto process = start(request);
    if (!process) return std::unexpected(process.error());
    ::WaitForSingleObject(process->get(), INFINITE);
    DWORD status = 0;
    if (!::GetExitCodeProcess(process->get(), &status)) return last_win32_error();
    return static_cast<int>(status);
}

// Success means that the process was created, not that it did its work. Closing the handle on
// return leaves it running.
std::expected<void, std::string> Win32SystemServices::start_detached(
    const ProcessRequest& request) {
    const auto process = start(request);
    if (!process) return std::unexpected(process.error());
    return {};
}

void Win32SystemServices::return_freed_memory() {
    // The C runtime's heap decommits its free pages.
    ::_heapmin();
}

// The join keeps the caller waiting, which is what lets `work` be captured by reference.
void run_in_single_threaded_apartment(const std::function<void()>& work) {
    std::thread([&work] {
        const HRESULT com =
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        work();
        // Only a successful CoInitializeEx may be balanced; `work` runs either way.
        if (SUCCEEDED(com)) ::CoUninitialize();
    }).join();
}

std::expected<void, std::string> Win32SystemServices::open_url(std::string_view url) {
    // The address may be handed to a shell extension (a browser's, a protocol handler) that
    // needs a single-threaded apartment, which a command's pool thread does not have.
    std::expected<void, std::string> opened;
    run_in_single_threaded_apartment([&opened, address = wide(url)] {
        const auto result = reinterpret_cast<INT_PTR>(
            ::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecuteW reports success with values above 32. The error is read here because the
        // last error belongs to the calling thread.
        if (result <= 32) opened = last_win32_error();
    });
    return opened;
}

ProcessRequest Win32SystemServices::fallback_download(std::string_view url,
                                                      const fs::path& destination) {
    return {"powershell",
            {"-NoProfile", "-Command",
             "Invoke-WebRequest -UseBasicParsing -Uri " + powershell_literal(url) + " -OutFile " +
                 powershell_literal(narrow(destination.wstring()))}};
}

// Three pings, about a second apart, give this process roughly two seconds to exit. The empty
// quotes are the window title that start would otherwise take from the quoted path.
ProcessRequest Win32SystemServices::delayed_restart(const fs::path& executable) {
    return {"cmd",
            {"/C",
             "ping -n 3 127.0.0.1 > nul & start \"\" \"%" + std::string(kRestartVariable) + "%\""},
            {{std::string(kRestartVariable), narrow(executable.wstring())}}};
}

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kRunValue = L"Nimbrel";

}  // namespace

std::expected<bool, std::string> Win32SystemServices::starts_at_login() {
    // No buffer is passed: only the value's presence and string type are checked, not which
    // program it names.
    const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, kRunKey, kRunValue, RRF_RT_REG_SZ,
                                          nullptr, nullptr, nullptr);
    if (status == ERROR_FILE_NOT_FOUND) return false;
    if (status != ERROR_SUCCESS)
        return std::unexpected(win32_error_text(static_cast<DWORD>(status)));
    return true;
}

std::expected<void, std::string> Win32SystemServices::set_start_at_login(bool on) {
    LSTATUS status = ERROR_SUCCESS;
    if (on) {
        const auto executable = executable_path();
        if (!executable) return std::unexpected(executable.error());
        // The quotes keep a path with spaces in one piece.
        const std::wstring command = L"\"" + executable->wstring() + L"\" --hidden";
        // The size is in bytes and includes the closing NUL.
        status = ::RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, kRunValue, REG_SZ, command.c_str(),
                                   static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    } else {
        status = ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kRunValue);
        // Switching off what is already off counts as success.
        if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
    }
    if (status != ERROR_SUCCESS)
        return std::unexpected(win32_error_text(static_cast<DWORD>(status)));
    return {};
}

}  // namespace nimbrel::windows_desktop
