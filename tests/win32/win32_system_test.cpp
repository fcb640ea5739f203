// Folders, child programs and the restart, on Windows (Wine in the tests).
#include "windows/win32_system.h"

#include <windows.h>
// After windows.h.
#include <objbase.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/unicode.h"
#include "test_support.h"
#include "windows/command_line_quoting.h"

namespace nimbrel::windows_desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Splits a command line with the system's own parser, so the quoting is judged by the rules a
// started program would see. CommandLineToArgvW hands back one block that holds the array and its
// strings, so the words are copied to UTF-8 before LocalFree releases it all at once.
std::vector<std::string> parsed_by_windows(const std::string& line) {
    const std::u16string wide = utf8_to_utf16(line);
    int count = 0;
    LPWSTR* words = ::CommandLineToArgvW(reinterpret_cast<LPCWSTR>(wide.c_str()), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(utf16_to_utf8_lossy(reinterpret_cast<const char16_t*>(words[i])));
    ::LocalFree(words);
    return arguments;
}

TEST(Win32System, QuotedArgumentsComeBackWhole) {
    const std::vector<std::string> arguments = {
        "",         "two words",   "say \"hi\"",      "trailing\\", "C:\\Program Files\\x\\",
        "a\\\\\"b", "名前 🙂", "%PATH% & | < > ^"};
    // The program comes first, as in a real command line. The parser reads that word by simpler
    // rules, without backslash escapes, so the space in its path checks the quotes around it.
    std::vector<std::string> expected = {"C:\\dir with space\\program.exe"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(parsed_by_windows(windows_command_line(expected[0], arguments)), expected);
}

TEST(Win32System, FoldersAndThisProgram) {
    Win32SystemServices system;
    const auto data = system.data_directory();
    ASSERT_TRUE(data) << data.error();
    EXPECT_TRUE(data->is_absolute());
    EXPECT_EQ(data->filename(), "com.corvalent.app");
    const auto temp = system.private_temp_directory();
    ASSERT_TRUE(temp) << temp.error();
    EXPECT_TRUE(fs::is_directory(*temp));
    const auto self = system.executable_path();
    ASSERT_TRUE(self) << self.error();
    EXPECT_EQ(self->filename(), "nimbrel_win32_tests.exe");
}

TEST(Win32System, ShellWorkRunsInASingleThreadedApartmentFromAnyThread) {
    // A command's pool thread may have joined the multithreaded apartment.
    std::thread([] {
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        // Starts as the multithreaded type, so a callback that did not run before the call
        // returned would fail the check below.
        APTTYPE type = APTTYPE_MTA;
        APTTYPEQUALIFIER qualifier{};
        run_in_single_threaded_apartment(
            [&] { ASSERT_EQ(::CoGetApartmentType(&type, &qualifier), S_OK); });
        // The first single-threaded apartment of a process is its main one.
        EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA) << type;
        ::CoUninitialize();
    }).join();
}

// Works on the current user's real Run key. Clearing the value first gives a known start, and
// clearing it at the end leaves no login entry for the test program.
TEST(Win32System, StartAtLoginIsTheRunValueThatStartsThisProgramHidden) {
    Win32SystemServices system;
    ASSERT_TRUE(system.set_start_at_login(false));
    EXPECT_EQ(system.starts_at_login(), false);
    ASSERT_TRUE(system.set_start_at_login(true));
    EXPECT_EQ(system.starts_at_login(), true);
    std::wstring value(MAX_PATH * 2, L'\0');
    DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    ASSERT_EQ(
        ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                       L"Nimbrel", RRF_RT_REG_SZ, nullptr, value.data(), &size),
        ERROR_SUCCESS);
    // The size comes back in bytes and counts the terminating zero. A value of 19 characters is
    // reported as 40 bytes, and 40 / 2 - 1 gives 19 again.
    value.resize(size / sizeof(wchar_t) - 1);
    EXPECT_EQ(value, L"\"" + system.executable_path()->wstring() + L"\" --hidden");
    ASSERT_TRUE(system.set_start_at_login(false));
    EXPECT_EQ(system.starts_at_login(), false);
    ASSERT_TRUE(system.set_start_at_login(false));  // nothing to remove is no error
}

TEST(Win32System, ChildStatusesAndVariables) {
    Win32SystemServices system;
    EXPECT_EQ(system.run_and_wait({"cmd", {"/C", "exit 3"}}), 3);
    // The third member adds variables to the child's environment. cmd expands %GIVEN% itself, so a
    // status of 42 shows that the variable reached the child.
    EXPECT_EQ(system.run_and_wait({"cmd", {"/C", "exit %GIVEN%"}, {{"GIVEN", "42"}}}), 42);
    // A program that cannot be started is an error with a text, not an exit status.
    const auto missing = system.run_and_wait({"no-such-program-here", {}});
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().empty());
}

TEST(Win32System, PowerShellLiteralsDoubleEveryQuoteKind) {
    EXPECT_EQ(powershell_literal("https://h/a b"), "'https://h/a b'");
    EXPECT_EQ(powershell_literal("it's"), "'it''s'");
    // PowerShell also takes the curly quotes U+2018 and U+2019 as ends of a single-quoted string.
    // Left single, the first would close the literal and the rest would be read as commands.
    EXPECT_EQ(powershell_literal("x\u2019; rm -r C:\\ \u2018"),
              "'x\u2019\u2019; rm -r C:\\ \u2018\u2018'");
    Win32SystemServices system;
    const ProcessRequest download = system.fallback_download("https://h/'x", "C:\\t\\o'k.json");
    EXPECT_EQ(download.program, "powershell");
    EXPECT_EQ(
        download.arguments.back(),
        "Invoke-WebRequest -UseBasicParsing -Uri 'https://h/''x' -OutFile 'C:\\t\\o''k.json'");
}

TEST(Win32System, RestartStartsTheProgramAtAPathCmdWouldOtherwiseMisread) {
    testing::TempDir dir;
    // A folder name with cmd's special characters. Wine's "start" cannot start a path with a
    // space or a percent sign at all (Windows' can): those are covered by the path never
    // being part of the command text.
    const fs::path folder = dir.path() / fs::path(L"odd&(name)^!;,=名前");
    fs::create_directories(folder);
    const fs::path marker = folder / "started.txt";
    Win32SystemServices system;
    const fs::path self = system.executable_path().value();
    fs::copy_file(self.parent_path() / NIMBREL_MARK_START, folder / "odd&name.exe");

    const ProcessRequest restart = system.delayed_restart(folder / "odd&name.exe");
    // Both the folder and the program have "odd" in their names, so this search finds either part
    // of the path in an argument.
    for (const std::string& argument : restart.arguments)
        EXPECT_EQ(argument.find("odd"), std::string::npos) << argument;
    ASSERT_TRUE(system.start_detached(restart));
    // The detached start does not wait for the program, so its mark is polled for, up to 200 times
    // 100 ms, or about 20 seconds.
    for (int i = 0; i < 200 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
}  // namespace nimbrel::windows_desktop
