#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "commands/command_interface.h"
#include "windows/page_host.h"
#include "windows/webview2_page.h"
#include "windows/win32_main_window.h"

namespace nimbrel::windows_desktop {

// The page in the main window: its host and its web view, wired to each other and to the
// window (events out, the page's hide and drag in, answers back on the window thread). Lives
// on the window thread for the rest of the process.
class WindowPage {
  public:
    WindowPage(Win32MainWindow& window, Application& app, CommandInterface& commands);
    WindowPage(const WindowPage&) = delete;
    WindowPage& operator=(const WindowPage&) = delete;

    // Starts the web view with its data in `user_data`; see WebView2Page::start.
    std::expected<void, std::string> start(const std::filesystem::path& user_data,
                                           WebView2Page::Ready ready);
    // The same over an environment that exists already (a fake, in the tests).
    void start_in(ICoreWebView2Environment* environment, WebView2Page::Ready ready);

  private:
    Win32MainWindow& window_;
    PageHost host_;
    std::unique_ptr<WebView2Page> view_;
};

}  // namespace nimbrel::windows_desktop
