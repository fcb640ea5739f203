#include "windows/webview2_page.h"

namespace nimbrel::windows_desktop {

// A build made where the WebView2 SDK could not be restored: everything but the window works
// (--headless), and the window says why it cannot appear.
namespace {
constexpr std::string_view kNoWebView =
    "这个 Nimbrel 构建时没有 WebView2 SDK，不能显示窗口；请用 --headless 启动";
}  // namespace

std::expected<std::unique_ptr<WebView2Page>, std::string> WebView2Page::start(
    Win32MainWindow&, PageHost&, const std::filesystem::path&, Ready) {
    return std::unexpected(std::string(kNoWebView));
}

std::unique_ptr<WebView2Page> WebView2Page::start_in(Win32MainWindow&, PageHost&,
                                                     ICoreWebView2Environment*, Ready ready) {
    ready(std::unexpected(std::string(kNoWebView)));
    return nullptr;
}

}  // namespace nimbrel::windows_desktop
