#include "windows/webview2_page.h"

namespace nimbrel::windows_desktop {

// A build made where the WebView2 SDK could not be restored: everything but the window works
// (--headless), and the window says why it cannot appear.
std::expected<std::unique_ptr<WebView2Page>, std::string> WebView2Page::start(
    Win32MainWindow&, PageHost&, const std::filesystem::path&, Ready) {
    return std::unexpected(
        "这个 Nimbrel 构建时没有 WebView2 SDK，不能显示窗口；请用 --headless 启动");
}

}  // namespace nimbrel::windows_desktop
