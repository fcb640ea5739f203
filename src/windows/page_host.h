#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_interface.h"
#include "shell/main_window.h"

namespace nimbrel::windows_desktop {

// The page's address: the embedded files answer on this host, the history's pictures on
// http://nbimg.localhost/, both through the web view's resource requests.
inline constexpr std::string_view kPageOrigin = "http://app.localhost";
inline constexpr std::string_view kPageEntry = "http://app.localhost/index.html";
inline constexpr std::string_view kPageFilter = "http://app.localhost/*";
inline constexpr std::string_view kImageFilter = "http://nbimg.localhost/*";

struct PageResponse {
    int status = 404;
    std::string reason = "Not Found";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Everything between the page and the back end that does not depend on the web view itself:
// the script that gives the page `window.nimbrel`, the answers to its resource requests, its
// messages (commands and window operations) and the messages sent back. The web view's host
// calls it on the window thread; answers may come back on any thread through `post`.
class PageHost {
  public:
    // Hands a message for the page (JSON text) to the window thread; there `deliver` decides
    // whether the page it was meant for is still the one loaded.
    using Post = std::function<void(std::uint64_t page, std::string message_json)>;

    PageHost(Application& app, CommandInterface& commands, PageWindowOperations window, Post post);

    // Run before the page's own scripts in every document.
    static std::string bridge_script();

    // The answer to a request the web view passes on (its full URI).
    PageResponse serve(std::string_view uri) const;
    // Only the embedded page is ever shown; links open through the open_url command.
    static bool allows_navigation(std::string_view uri);
    // A new document is loading: answers still owed to the old one are dropped.
    void page_started() { page_.fetch_add(1); }
    // A message from the page: `message_json` is what the page posted, as JSON text.
    void receive(std::string_view message_json);
    // An event for every listener of the page.
    void emit(std::string_view event, std::string_view payload_json);
    // True when `page` is the document loaded now.
    bool is_current(std::uint64_t page) const { return page == page_.load(); }

  private:
    void answer(std::uint64_t page, std::int64_t id, const CommandResult& result);

    Application& app_;
    CommandInterface& commands_;
    PageWindowOperations window_;
    Post post_;
    std::atomic<std::uint64_t> page_{0};
};

}  // namespace nimbrel::windows_desktop
