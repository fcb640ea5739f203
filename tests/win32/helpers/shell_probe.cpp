// What the user does to Nimbrel's notification-area icon and message boxes, done from another
// program:
//   nimbrel_shell_probe icon     exit 0 when the icon is there (the shell knows it)
//   nimbrel_shell_probe quit     chooses "退出 Nimbrel" in the icon's menu
//   nimbrel_shell_probe click    a left click on the icon
//   nimbrel_shell_probe dismiss  presses OK in Nimbrel's message box
#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <string_view>

namespace {

constexpr UINT kIconId = 1;
constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kQuitCommand = 2;

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    const std::wstring_view action = argv[1];
    if (action == L"dismiss") {
        const HWND box = ::FindWindowW(L"#32770", L"Nimbrel");
        return box != nullptr && ::PostMessageW(box, WM_COMMAND, IDOK, 0) ? 0 : 1;
    }
    const HWND tray = ::FindWindowW(L"NimbrelTray", nullptr);
    if (tray == nullptr) return 3;
    if (action == L"icon") {
        // Changing nothing succeeds only for an icon the shell holds.
        NOTIFYICONDATAW icon{};
        icon.cbSize = sizeof(icon);
        icon.hWnd = tray;
        icon.uID = kIconId;
        return ::Shell_NotifyIconW(NIM_MODIFY, &icon) ? 0 : 1;
    }
    if (action == L"quit") return ::PostMessageW(tray, WM_COMMAND, kQuitCommand, 0) ? 0 : 1;
    if (action == L"click") {
        ::PostMessageW(tray, kTrayMessage, kIconId, WM_LBUTTONDOWN);
        return ::PostMessageW(tray, kTrayMessage, kIconId, WM_LBUTTONUP) ? 0 : 1;
    }
    return 2;
}
