#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "windows/page_host.h"
#include "windows/win32_main_window.h"

struct ICoreWebView2Environment;

namespace nimbrel::windows_desktop {

// Where to get the runtime when it is missing.
inline constexpr std::string_view kWebView2Download =
    "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

// The page in a WebView2 filling the main window. `start` checks that the runtime is there
// (WebView2Loader.dll beside the program, an installed runtime), then creates the web view
// without waiting; `ready` runs on the window thread once the page is loading, or with the
// reason it cannot be shown. Lives on the window thread.
class WebView2Page : public WindowContent {
  public:
    using Ready = std::function<void(std::expected<void, std::string>)>;
    static std::expected<std::unique_ptr<WebView2Page>, std::string> start(
        Win32MainWindow& window, PageHost& host, const std::filesystem::path& user_data,
        Ready ready);

    // The same over an environment that exists already, without the loader: for the tests,
    // with a fake of the web view.
    static std::unique_ptr<WebView2Page> start_in(Win32MainWindow& window, PageHost& host,
                                                  ICoreWebView2Environment* environment,
                                                  Ready ready);

    // Hands `message_json` to the page when `page` is still the one loaded; window thread.
    virtual void post(std::uint64_t page, const std::string& message_json) = 0;
};

}  // namespace nimbrel::windows_desktop
