// The command line's own program, nimbrel.com beside nimbrel.exe: a console program, so cmd
// and PowerShell wait for it and keep its exit status, and it writes to their console without
// changing its code page. Typed as `nimbrel`, cmd finds it before the .exe. Arguments that
// start Nimbrel rather than ask it something go on to nimbrel.exe.
#include <windows.h>

#include "platform/win32/wide_text.h"
#include "windows/command_line_client.h"
#include "windows/console_output.h"
#include "windows/win32_system.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(nimbrel::narrow(argv[i]));
    using namespace nimbrel::windows_desktop;
    if (auto answered = answer_command_line(arguments)) return *answered;

    Win32SystemServices system;
    auto self = system.executable_path();
    if (self) {
        const auto program = self->parent_path() / L"nimbrel.exe";
        auto started =
            system.start_detached({nimbrel::narrow(program.wstring()), std::move(arguments)});
        if (started) return 0;
        self = std::unexpected(started.error());
    }
    write_standard(STD_ERROR_HANDLE,
                   "nimbrel: nimbrel.exe cannot be started: " + self.error() + "\n");
    return 1;
}
