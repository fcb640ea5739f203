/*
 * Wires the page's host to the main window and, once started, to the web view. The constructor
 * connects events and answers first, then one of the two starts creates the view over the same
 * host_. The callbacks keep this object and the window by address, so both must outlive them.
 */
#include "windows/window_page.h"

#include <utility>

namespace nimbrel::windows_desktop {

WindowPage::WindowPage(Win32MainWindow& window, Application& app, CommandInterface& commands)
    : window_(window),
      host_(app, commands,
            PageWindowOperations{
                .hide_window = [&window] { (void)window.hide(); },
                .start_drag = [&window] { window.start_drag(); },
                // WebView2 hands keys to the page itself; the page's word is not needed.
                .page_ready = {},
            },
            [this](std::uint64_t for_page, std::string message) {
                // view_ is looked at only when the posted work runs, on the window's thread; a
                // message that comes before a start has stored the view is dropped.
                window_.post_to_window_thread([this, for_page, message = std::move(message)] {
                    if (view_) view_->post(for_page, message);
                });
            }) {
    window_.set_event_sink(
        [this](std::string_view event, std::string_view payload) { host_.emit(event, payload); });
}

std::expected<void, std::string> WindowPage::start(const std::filesystem::path& user_data,
                                                   WebView2Page::Ready ready) {
    auto view = WebView2Page::start(window_, host_, user_data, std::move(ready));
    if (!view) return std::unexpected(view.error());
    view_ = std::move(*view);
    return {};
}

void WindowPage::start_in(ICoreWebView2Environment* environment, WebView2Page::Ready ready) {
    view_ = WebView2Page::start_in(window_, host_, environment, std::move(ready));
}

}  // namespace nimbrel::windows_desktop
