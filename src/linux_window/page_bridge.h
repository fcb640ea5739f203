#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string_view>

#include "commands/command_interface.h"
#include "shell/app_state.h"
#include "shell/main_window.h"

namespace nimbrel::linux_desktop {

// The web view with the page in it, and every channel between the page and the back end:
// the embedded page files on "app://localhost/", the history's pictures on
// "nbimg://localhost/", the commands, the window's own operations and the events. Lives on
// the main thread, for the rest of the process.
class PageBridge {
  public:
    // `automation` lets WebKitWebDriver drive the view. Once the window has stayed hidden for
    // `release_after` (zero: never), the page's web process is let go.
    PageBridge(bool automation, std::chrono::seconds release_after);
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    WebKitWebView* view() const { return view_; }
    // Where commands and picture requests go; set once, before the page loads.
    void connect(Application& app, CommandInterface& commands, PageWindowOperations host);
    // Starts loading the page.
    void load_page();
    // Hands the event to the page's listeners; main thread only.
    void dispatch_event(std::string_view event, std::string_view payload_json);

    // The window was hidden or shown; main thread only. A web process holds over 100 MB
    // that a hidden window does not need: after a long hide it ends, and showing the window
    // loads the page again, which reads everything afresh.
    void window_hidden();
    void window_shown();

  private:
    static void serve_page_file(WebKitURISchemeRequest* request, gpointer self);
    static void serve_image(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_command(WebKitUserContentManager* manager, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_host_request(WebKitUserContentManager* manager, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static gboolean on_release_due(gpointer self);
    static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                      gpointer self);

    Application* app_ = nullptr;
    CommandInterface* commands_ = nullptr;
    PageWindowOperations host_;
    WebKitWebContext* context_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::chrono::seconds release_after_;
    guint release_timer_ = 0;
    bool released_ = false;  // no web process until the window shows again
};

}  // namespace nimbrel::linux_desktop
