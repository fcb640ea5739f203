/*
 * Carries traffic between the page's script and the back end as JSON text and resource responses.
 * A request posted by the bridge script reaches receive, which runs a command or a window
 * operation and sends the result back under the request's id; emit sends events the same way,
 * without an id. Each outgoing message is tagged with the number of the document it is meant for,
 * which page_started raises, so that a late answer can be told from one for the document now
 * loaded. Resource requests take a separate path through serve, chosen by the URI's host.
 */
#include "windows/page_host.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "build_config.h"
#include "common/json_write.h"
#include "common/messages.h"
#include "shell/embedded_files.h"
#include "store/image_protocol.h"

namespace nimbrel::windows_desktop {
namespace {

constexpr std::string_view kPageRoot = "http://app.localhost/";
constexpr std::string_view kImageRoot = "http://nbimg.localhost/";

// The part of a URI after `root` up to its query or fragment, with its leading slash.
std::string_view path_under(std::string_view uri, std::string_view root) {
    std::string_view path = uri.substr(root.size() - 1);
    return path.substr(0, path.find_first_of("?#"));
}

PageResponse not_found() {
    return PageResponse{404, "Not Found", {}, "not found"};
}

PageResponse page_file(std::string_view path) {
    if (path == "/") path = "/index.html";
    const auto file = find_embedded_file(path);
    if (!file) return not_found();
    return PageResponse{
        .status = 200,
        .reason = "OK",
        .headers = {{"Content-Type", std::string(file->mime_type)}},
        .body = std::string(reinterpret_cast<const char*>(file->bytes.data()), file->bytes.size()),
    };
}

// What a message from the page asks for: a command with its arguments, or a window operation.
struct PageMessage {
    std::int64_t id = 0;
    std::string command;
    std::string args_json = "{}";
    std::string window_operation;
};

std::expected<PageMessage, std::string> parse_message(std::string_view json) {
    // Parsing without exceptions gives a discarded value on bad JSON; that is no object, so the
    // next test refuses it too.
    const auto message = nlohmann::json::parse(json, nullptr, false);
    if (!message.is_object() || !message.contains("id") || !message["id"].is_number_integer()) {
        return std::unexpected("命令格式错误");
    }
    PageMessage parsed;
    parsed.id = message["id"].get<std::int64_t>();
    if (const auto command = message.find("command");
        command != message.end() && command->is_string()) {
        // A text command wins over a window operation when a message has both. Its arguments are
        // passed on as JSON text, and "{}" stands in when there are none.
        parsed.command = command->get<std::string>();
        if (const auto args = message.find("args"); args != message.end()) {
            parsed.args_json = args->dump();
        }
        return parsed;
    }
    if (const auto window = message.find("window");
        window != message.end() && window->is_string()) {
        parsed.window_operation = window->get<std::string>();
        return parsed;
    }
    return std::unexpected("命令格式错误");
}

// A successful result is already JSON and is inserted as it is, so a command that returned plain
// text would break the whole message. Request 7 with result null becomes {"id":7,"ok":null}.
std::string answer_message(std::int64_t id, const CommandResult& result) {
    std::string message = "{\"id\":";
    append_json_int(message, id);
    if (result) {
        message += ",\"ok\":";
        message += *result;
    } else {
        message += ",\"error\":";
        message += message_json(result.error());
    }
    message += '}';
    return message;
}

}  // namespace

PageHost::PageHost(Application& app, CommandInterface& commands, PageWindowOperations window,
                   Post post)
    : app_(app), commands_(commands), window_(std::move(window)), post_(std::move(post)) {}

std::string PageHost::bridge_script() {
    // Each request carries a number; the answer with that number settles its promise. An
    // answer arrives as the value the back end wrote, or as its error text.
    std::string script = R"JS((() => {
  const webview = window.chrome.webview;
  const waiting = new Map();
  const listeners = new Map();
  let last = 0;
  const ask = (message) => new Promise((resolve, reject) => {
    const id = ++last;
    waiting.set(id, { resolve, reject });
    webview.postMessage({ ...message, id });
  });
  webview.addEventListener('message', ({ data }) => {
    if (data === null || typeof data !== 'object') return;
    if ('event' in data) {
      for (const listener of [...(listeners.get(data.event) ?? [])]) {
        try { listener(data.payload); } catch (fault) { console.error(fault); }
      }
      return;
    }
    const pending = waiting.get(data.id);
    if (!pending) return;
    waiting.delete(data.id);
    if ('error' in data) pending.reject(data.error); else pending.resolve(data.ok);
  });
  Object.defineProperty(window, 'nimbrel', { value: Object.freeze({
    version: )JS";
    append_json_string(script, build::kVersion);
    script += R"JS(,
    invoke: (name, args = {}) => ask({ command: name, args }),
    listen(event, listener) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(listener);
      return () => listeners.get(event).delete(listener);
    },
    hideWindow: () => ask({ window: 'hide' }),
    startDrag: () => ask({ window: 'drag' }),
    imageUrl: (url) => url,
  }) });
})();)JS";
    return script;
}

PageResponse PageHost::serve(std::string_view uri) const {
    if (uri.starts_with(kPageRoot)) return page_file(path_under(uri, kPageRoot));
    if (!uri.starts_with(kImageRoot)) return not_found();

    // The answer stays a 404 while the application has no state yet, because the pictures'
    // directory is known only through its store.
    ImageResponse image{404, {}, "not found"};
    if (AppState* state = app_.state.load()) {
        image = serve_image_request(state->store.images_dir(), path_under(uri, kImageRoot));
    }
    PageResponse response{
        .status = image.status,
        .reason = image.status == 200 ? "OK" : "Not Found",
        .headers = std::move(image.headers),
        .body = std::move(image.body),
    };
    // The pictures live on another origin: fetch() reads an answer, refusals included, only
    // when it names the page's.
    response.headers.emplace_back("Access-Control-Allow-Origin", kPageOrigin);
    return response;
}

bool PageHost::allows_navigation(std::string_view uri) {
    return uri.starts_with(kPageRoot);
}

void PageHost::receive(std::string_view message_json) {
    // The document's number is read before the command runs. Ids start again at 1 in each
    // document, so an answer tagged on completion could settle an unrelated promise of a page
    // loaded meanwhile.
    const std::uint64_t page = page_.load();
    auto message = parse_message(message_json);
    // The id could not be read, so the error goes out under 0. The bridge script counts from 1, so
    // no promise is settled by it.
    if (!message) return answer(page, 0, std::unexpected(message.error()));

    if (!message->command.empty()) {
        // The callback may run after this method has returned and holds a bare `this`: the host
        // has to outlive the commands it started.
        commands_.invoke(
            std::move(message->command), std::move(message->args_json),
            [this, page, id = message->id](CommandResult result) { answer(page, id, result); });
        return;
    }
    // An operation whose function was not supplied is answered as unknown, like a misspelt one, so
    // the page's promise still settles.
    if (message->window_operation == "hide" && window_.hide_window) {
        window_.hide_window();
    } else if (message->window_operation == "drag" && window_.start_drag) {
        window_.start_drag();
    } else {
        return answer(page, message->id, std::unexpected("未知操作：" + message->window_operation));
    }
    answer(page, message->id, CommandResult("null"));
}

void PageHost::emit(std::string_view event, std::string_view payload_json) {
    std::string message = "{\"event\":";
    append_json_string(message, event);
    message += ",\"payload\":";
    // The payload is inserted as it is and must be valid JSON; only the event's name is escaped
    // here.
    message += payload_json;
    message += '}';
    post_(page_.load(), std::move(message));
}

void PageHost::answer(std::uint64_t page, std::int64_t id, const CommandResult& result) {
    post_(page, answer_message(id, result));
}

}  // namespace nimbrel::windows_desktop
