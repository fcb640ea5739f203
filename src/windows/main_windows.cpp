#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include "platform/win32/wide_text.h"
#include "windows/windows_app.h"

// A GUI program: no console window of its own. The arguments are read as UTF-16 and carried
// on as UTF-8, so that no character outside the ANSI code page is lost.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int count = 0;
    LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(nimbrel::narrow(words[i]));
    ::LocalFree(words);
    return nimbrel::windows_desktop::run(arguments);
}
