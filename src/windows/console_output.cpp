/*
 * Sends text to the process's standard handles, choosing the console or the byte path by what the
 * handle is, and gives a program without a standard output its parent's console.
 * attach_parent_console has to run before the first write meant for that console, since
 * write_standard drops text when there is no handle.
 */
#include "windows/console_output.h"

#include <algorithm>

#include "platform/win32/wide_text.h"

namespace nimbrel::windows_desktop {

void write_standard(DWORD which, std::string_view text) {
    const HANDLE out = ::GetStdHandle(which);
    if (out == nullptr || out == INVALID_HANDLE_VALUE || text.empty()) return;
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console handle, which tells consoles from pipes and
    // files.
    if (::GetConsoleMode(out, &mode)) {
        const std::wstring wide_text = wide(text);
        // Consoles take a limited amount per call.
        constexpr std::size_t kPiece = 8192;
        // A text of 20,000 UTF-16 units goes out as 8192, 8192 and 3616.
        for (std::size_t at = 0; at < wide_text.size(); at += kPiece) {
            const auto count = static_cast<DWORD>(std::min(kPiece, wide_text.size() - at));
            DWORD written = 0;
            if (!::WriteConsoleW(out, wide_text.data() + at, count, &written, nullptr)) return;
        }
        return;
    }
    for (std::size_t at = 0; at < text.size();) {
        DWORD written = 0;
        const auto count = static_cast<DWORD>(std::min<std::size_t>(text.size() - at, 1U << 20));
        // A write may take less than offered, so the loop advances by what was written; zero
        // written ends it, or it would spin.
        if (!::WriteFile(out, text.data() + at, count, &written, nullptr) || written == 0) return;
        at += written;
    }
}

void attach_parent_console() {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE) return;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
    const HANDLE console =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return;
    ::SetStdHandle(STD_OUTPUT_HANDLE, console);
    ::SetStdHandle(STD_ERROR_HANDLE, console);
}

}  // namespace nimbrel::windows_desktop
