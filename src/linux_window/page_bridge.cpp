/*
 * Builds the web view and carries traffic both ways between its page and the C++ side. A script
 * injected at document start gives the page functions that post text on two message channels:
 * commands go to the command interface and may be answered later from another thread, while window
 * operations are run and answered on the spot. Page files and pictures are served through two
 * custom URI schemes, and events travel the other way as evaluated script. connect() has to come
 * before load_page(), since requests and commands are refused until it has run.
 */
#include "linux_window/page_bridge.h"

#include <glib.h>
#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <utility>

#include "build_config.h"
#include "common/json_write.h"
#include "common/messages.h"
#include "linux_window/web_context.h"
#include "shell/embedded_files.h"
#include "store/image_protocol.h"

namespace nimbrel::linux_desktop {
namespace {

constexpr const char* kPageEntry = "app://localhost/index.html";
constexpr std::string_view kPageRoot = "app://localhost/";
// Both channel names are also written out in the script below and in the signal names the
// constructor connects to; a change here has to be made in all three places.
constexpr const char* kCommandChannel = "nimbrel";
constexpr const char* kHostChannel = "nimbrelHost";
// An origin has no path, so there is no slash at the end: the browser compares the header value
// with the page's origin as a whole.
constexpr const char* kPageOrigin = "app://localhost";

// Defined before the page's own scripts run. The page sees `window.nimbrel`; every answer
// comes back as one JSON envelope, so a command's value and its error text arrive exactly as
// the back end wrote them.
std::string bridge_script() {
    // `ask` turns an envelope back into a promise: it looks for the key 'error' first, so
    // {"ok":false} still resolves, to false. `dispatch` walks a copy of the listener set, so a
    // listener may remove itself while it runs, and one that throws doesn't keep the event from
    // the rest.
    std::string script = R"JS((() => {
  const channels = window.webkit.messageHandlers;
  const imageUrl = (url) => url.replace(/^http:\/\/nbimg\.localhost\//, 'nbimg://localhost/');
  const listeners = new Map();
  const ask = async (channel, text) => {
    const answer = JSON.parse(await channels[channel].postMessage(text));
    if ('error' in answer) throw answer.error;
    return answer.ok;
  };
  const dispatch = (event, payload) => {
    for (const listener of [...(listeners.get(event) ?? [])]) {
      try { listener(payload); } catch (fault) { console.error(fault); }
    }
  };
  Object.defineProperty(window, '__nimbrelDispatch', { value: dispatch });
  Object.defineProperty(window, 'nimbrel', { value: Object.freeze({
    version: )JS";
    // Added as a JSON string, quotes included, which is a valid JavaScript literal at this spot in
    // the object.
    append_json_string(script, build::kVersion);
    script += R"JS(,
    invoke: (name, args = {}) => ask('nimbrel', name + '\n' + JSON.stringify(args)),
    listen(event, listener) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(listener);
      return () => listeners.get(event).delete(listener);
    },
    hideWindow: () => ask('nimbrelHost', 'hide'),
    startDrag: () => ask('nimbrelHost', 'drag'),
    pageReady: () => ask('nimbrelHost', 'ready'),
    imageUrl,
  }) });
  // Picture addresses are http://nbimg.localhost/..., which this web view cannot serve itself:
  // scripts that load them get the same answer as an <img> through imageUrl.
  const fetchAny = window.fetch.bind(window);
  window.fetch = (resource, options) =>
    fetchAny(typeof resource === 'string' || resource instanceof URL ? imageUrl(String(resource)) : resource, options);
  const open = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = function (method, url, ...rest) {
    return open.call(this, method, imageUrl(String(url)), ...rest);
  };
})();)JS";
    return script;
}

// The value is pasted in unchecked, so it must be one complete JSON value: "null" gives
// {"ok":null}, while an empty text would make JSON.parse fail in the page.
std::string ok_envelope(std::string_view json_value) {
    std::string envelope = "{\"ok\":";
    envelope += json_value;
    envelope += '}';
    return envelope;
}

// The error is the message with its code beside its text, for the page to say in its language.
std::string error_envelope(std::string_view message) {
    return "{\"error\":" + message_json(message) + "}";
}

// A reply the page waits for, with the script context it belongs to; sent on the main thread.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;

    // Takes its own reference to both objects, because a command's answer can come long after the
    // signal handler that was lent them has returned.
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    // A copy would give back the same two references a second time in its destructor.
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // The envelope crosses as a plain JavaScript string; the page's `ask` parses it. Meant to be
    // called once for a reply.
    void send(const std::string& envelope) {
        JSCValue* value = jsc_value_new_string(context, envelope.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }
};

// Sends the reply from the main loop, whatever thread the answer came from.
void send_on_main(std::shared_ptr<PendingReply> pending, std::string envelope) {
    // g_main_context_invoke passes a single pointer, so the reply and its text travel together in
    // one heap object.
    struct Delivery {
        std::shared_ptr<PendingReply> pending;
        std::string envelope;
    };
    // The null context is the default one. Called on the thread that is running the main loop,
    // this sends at once, so a command that finishes immediately is answered before on_command
    // returns; from another thread it is queued.
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            // Takes ownership back, so the delivery is freed once the callback has run.
            std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
            delivery->pending->send(delivery->envelope);
            return G_SOURCE_REMOVE;
        },
        new Delivery{std::move(pending), std::move(envelope)});
}

// Anything but a string becomes an empty text, which both handlers then turn down: it has no
// newline for on_command and names no operation for on_host_request.
std::string message_text(JSCValue* message) {
    if (!jsc_value_is_string(message)) return {};
    char* text = jsc_value_to_string(message);
    std::string copy(text);
    g_free(text);
    return copy;
}

// Ends the request with an error instead of a response; a request left unfinished would keep the
// page waiting.
void finish_not_found(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

}  // namespace

PageBridge::PageBridge(bool automation, std::chrono::seconds release_after)
    : release_after_(release_after) {
    // Nothing of the page is kept on disk: no cache, no cookies, no local storage files.
    context_ = new_page_web_context();
    // The handlers get `this` with no destroy notification, so the bridge must outlive the
    // context. Both schemes are registered before the view exists, and so before the first load
    // can ask for them.
    webkit_web_context_register_uri_scheme(context_, "app", &PageBridge::serve_page_file, this,
                                           nullptr);
    webkit_web_context_register_uri_scheme(context_, "nbimg", &PageBridge::serve_image, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Counting as secure lets the page use features kept for secure contexts, and lets it load
    // pictures without their being treated as mixed content.
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_secure(security, "nbimg");
    // The page is on "app" and the pictures on "nbimg", so a fetch() of one is cross-origin; this
    // allows such requests, and serve_image adds the header that lets the page read the answer.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "nbimg");
    if (automation) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(context_, "automation-started",
                         G_CALLBACK(&PageBridge::on_automation_started), this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string script = bridge_script();
    // Only the top frame gets the bridge, and at document start, so `window.nimbrel` and the
    // wrapped fetch are in place when the page's scripts first look for them.
    WebKitUserScript* bridge =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
    // With no world name the channel lands in the page's normal script world, the same one the
    // bridge script runs in.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kCommandChannel,
                                                                           nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHostChannel,
                                                                           nullptr);
    // The part after "::" limits the handler to that channel, so commands and window operations
    // never reach each other's handler.
    g_signal_connect(content, "script-message-with-reply-received::nimbrel",
                     G_CALLBACK(&PageBridge::on_command), this);
    g_signal_connect(content, "script-message-with-reply-received::nimbrelHost",
                     G_CALLBACK(&PageBridge::on_host_request), this);

    // These three properties can only be set at construction, hence g_object_new rather than a
    // plain constructor call followed by setters.
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                     "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    // A new widget's reference is floating, and the first container would take it over. Sinking it
    // makes it the bridge's own, so `view_` stays valid whatever happens to the container.
    g_object_ref_sink(view_);
    // Drawing without the GPU compositor costs the page nothing it needs and saves the web
    // process over 100 MB.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&PageBridge::on_decide_policy), this);
    // The page has its own menus; the browser's (reload, inspect) have no place here.
    g_signal_connect(view_, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
}

// Only the addresses of `app` and `commands` are kept, so both must live as long as the bridge;
// `host` is moved in.
void PageBridge::connect(Application& app, CommandInterface& commands, PageWindowOperations host) {
    app_ = &app;
    commands_ = &commands;
    host_ = std::move(host);
}

void PageBridge::load_page() {
    webkit_web_view_load_uri(view_, kPageEntry);
}

// The payload goes into the script as it stands and so must be valid JSON: event "x" with {"a":1}
// runs window.__nimbrelDispatch("x",{"a":1}); and the result is not waited for.
void PageBridge::dispatch_event(std::string_view event, std::string_view payload_json) {
    if (released_) return;  // the page reads everything again when it comes back
    std::string script = "window.__nimbrelDispatch(";
    append_json_string(script, event);
    script += ',';
    script += payload_json;
    script += ");";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A second hide leaves a running timer alone, so the wait counts from the first one: with 60
// seconds, hides at 0 and 40 still release at 60. Nothing is scheduled if the process is already
// gone.
void PageBridge::window_hidden() {
    if (release_after_.count() <= 0 || release_timer_ != 0 || released_) return;
    release_timer_ = g_timeout_add_seconds(static_cast<guint>(release_after_.count()),
                                           &PageBridge::on_release_due, this);
}

void PageBridge::window_shown() {
    // Showing in time cancels the release and the page stays as it was; only a page already let go
    // is loaded again.
    if (release_timer_ != 0) {
        g_source_remove(release_timer_);
        release_timer_ = 0;
    }
    if (released_) {
        released_ = false;
        load_page();  // starts a new web process
    }
}

gboolean PageBridge::on_release_due(gpointer self) {
    auto* bridge = static_cast<PageBridge*>(self);
    // Returning G_SOURCE_REMOVE destroys this source, so its id is forgotten here; otherwise
    // window_shown would try to remove a source that no longer exists.
    bridge->release_timer_ = 0;
    bridge->released_ = true;
    webkit_web_view_terminate_web_process(bridge->view_);
    return G_SOURCE_REMOVE;
}

void PageBridge::serve_page_file(WebKitURISchemeRequest* request, gpointer) {
    const char* requested = webkit_uri_scheme_request_get_path(request);
    std::string_view path = requested != nullptr ? requested : "/";
    // The bare root stands for the entry page; other paths are looked up as they come, leading
    // slash included.
    if (path.empty() || path == "/") path = "/index.html";
    const auto file = find_embedded_file(path);
    if (!file) {
        finish_not_found(request);
        return;
    }
    // The bytes live in the executable: the stream borrows them.
    GInputStream* stream = g_memory_input_stream_new_from_data(
        file->bytes.data(), static_cast<gssize>(file->bytes.size()), nullptr);
    // WebKit wants a null-terminated string, which a copy in std::string provides.
    const std::string mime_type(file->mime_type);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(file->bytes.size()),
                                     mime_type.c_str());
    g_object_unref(stream);
}

void PageBridge::serve_image(WebKitURISchemeRequest* request, gpointer self) {
    Application* app = static_cast<PageBridge*>(self)->app_;
    // Pictures need the application state for their directory; until connect() has run and the
    // state is set, requests are answered as not found.
    AppState* state = app != nullptr ? app->state.load() : nullptr;
    if (state == nullptr) {
        finish_not_found(request);
        return;
    }
    const char* requested = webkit_uri_scheme_request_get_path(request);
    ImageResponse answer =
        serve_image_request(state->store.images_dir(), requested != nullptr ? requested : "");

    // The stream may be read after this function returns, so the body moves to the heap and the
    // GBytes deletes it with its last reference. Data and size are taken from the moved string,
    // whose address no longer changes.
    auto* body = new std::string(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); },
        body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The page lives on another scheme: fetch() and XMLHttpRequest read an answer, refusals
    // included, only when it names the page's origin.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", kPageOrigin);
    for (const auto& [name, value] : answer.headers) {
        // WebKit takes the content type through its own setter, so it is set there as well as
        // among the headers; header names compare without regard to case.
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
            webkit_uri_scheme_response_set_content_type(response, value.c_str());
        }
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Splits the message at its first newline into name and arguments: "open_url\n{}" splits at 8,
// giving "open_url" and "{}". JSON.stringify escapes newlines inside strings, so later ones can't
// be confused with the separator. TRUE tells WebKit that the reply is handled here, even if it is
// sent later.
gboolean PageBridge::on_command(WebKitUserContentManager*, JSCValue* message,
                                WebKitScriptMessageReply* reply, gpointer self) {
    auto pending = std::make_unique<PendingReply>(reply, jsc_value_get_context(message));
    std::string text = message_text(message);
    const std::size_t split = text.find('\n');
    if (split == std::string::npos) {
        pending->send(error_envelope("命令格式错误"));
        return TRUE;
    }
    CommandInterface* commands = static_cast<PageBridge*>(self)->commands_;
    if (commands == nullptr) {
        pending->send(error_envelope("程序尚未启动完成"));
        return TRUE;
    }
    std::string name = text.substr(0, split);
    std::string args = text.substr(split + 1);
    // The callback may run on another thread, so it answers through send_on_main. Shared ownership
    // keeps the lambda copyable, which a captured unique_ptr would not.
    commands->invoke(
        std::move(name), std::move(args),
        [pending = std::shared_ptr<PendingReply>(std::move(pending))](CommandResult result) {
            send_on_main(pending, result ? ok_envelope(*result) : error_envelope(result.error()));
        });
    return TRUE;
}

// Runs the operation before answering, so the reply can live on the stack. An operation whose
// function was not supplied, as before connect(), falls through to the unknown-operation error.
gboolean PageBridge::on_host_request(WebKitUserContentManager*, JSCValue* message,
                                     WebKitScriptMessageReply* reply, gpointer self) {
    PendingReply pending(reply, jsc_value_get_context(message));
    const PageWindowOperations& host = static_cast<PageBridge*>(self)->host_;
    const std::string operation = message_text(message);
    if (operation == "hide" && host.hide_window) {
        host.hide_window();
    } else if (operation == "drag" && host.start_drag) {
        host.start_drag();
    } else if (operation == "ready" && host.page_ready) {
        host.page_ready();
    } else {
        pending.send(error_envelope("未知操作：" + operation));
        return TRUE;
    }
    pending.send(ok_envelope("null"));
    return TRUE;
}

gboolean PageBridge::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) {
    // The view only ever shows the embedded page; links open through the open_url command.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // FALSE leaves other decisions, such as those on responses, to WebKit's default handling.
        return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const bool own_page = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
                          std::string_view(uri).starts_with(kPageRoot);
    if (own_page) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

void PageBridge::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                       gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Nimbrel");
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The driver gets the existing view instead of a new one. WebKit accepts only a view built
    // with "is-controlled-by-automation" set, which the constructor does under the same flag.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                         return static_cast<PageBridge*>(data)->view_;
                     }),
                     self);
}

}  // namespace nimbrel::linux_desktop
