/*
 * Carries out what was asked on the command line, in stages: parse_command_line turns the words
 * into a request, serve_command_line runs it inside the program, and answer_without_program covers
 * the case where the program is not running, which works for list alone. A request is either a
 * window or program action, or a back-end command with its arguments as JSON text, the form
 * CommandInterface takes. Both ways of listing end in format_command_answer, so they share one
 * output format.
 */
#include "commands/command_line.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "common/messages.h"
#include "common/unicode.h"
#include "platform/mapped_file.h"
#include "settings/settings.h"
#include "shell/main_window.h"
#include "store/history_store.h"
#include "store/store_file.h"

namespace nimbrel {
namespace {

using Json = nlohmann::json;
using Parsed = std::expected<CommandLineRequest, std::string>;

// How many entries list asks for without --limit when it reads the history file itself.
constexpr std::int64_t kListLimit = 500;

// The categories a user may name; "code" only survives in histories of older versions.
constexpr std::string_view kNamedCategories[] = {"all", "text", "image", "link", "file", "fav"};

std::string category_choices() {
    std::string names;
    for (const std::string_view name : kNamedCategories) {
        names += names.empty() ? "" : ", ";
        names += name;
    }
    return names;
}

// The whole text must be the number: "12x" stops early, "" and "+5" do not parse, and a value past
// 64 bits reports an error, so all of them give nothing. "-3" is accepted, so a caller that needs
// zero or more checks the sign itself.
std::optional<std::int64_t> whole_number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "--name value" options after a command; `allowed` lists the names that take a value, and
// "--json" is a flag where `json_allowed`.
Parsed read_options(CommandLineRequest request, std::string_view word,
                    std::span<const std::string> options,
                    std::initializer_list<std::string_view> allowed, bool json_allowed) {
    Json args = Json::object();
    // For list, --limit 20 --category text --json gives {"filter":"text","limit":20} with json
    // set. An option given twice keeps its last value.
    for (std::size_t i = 0; i < options.size(); ++i) {
        const std::string& option = options[i];
        if (json_allowed && option == "--json") {
            request.json = true;
            continue;
        }
        if (std::find(allowed.begin(), allowed.end(), option) == allowed.end()) {
            return std::unexpected("unknown option for " + std::string(word) + ": " + option);
        }
        if (i + 1 == options.size()) return std::unexpected(option + " needs a value");
        // The next word is the value whatever it looks like, so --search --json looks for the text
        // "--json".
        const std::string& value = options[++i];
        if (option == "--limit") {
            const auto limit = whole_number(value);
            if (!limit || *limit < 0) return std::unexpected("--limit needs a whole number");
            args["limit"] = *limit;
        } else if (!is_valid_utf8(value)) {
            // The history holds UTF-8 only; such a value could match nothing.
            return std::unexpected(option + " needs text in UTF-8");
        } else if (option == "--category" &&
                   std::ranges::find(kNamedCategories, value) == std::end(kNamedCategories)) {
            // The store reads an unknown name as every entry: a mistyped clear would delete all.
            return std::unexpected("unknown category: " + value + " (one of " + category_choices() +
                                   ")");
        } else {
            // The command's argument names differ from the typed ones. Whatever is not --category
            // lands in query here, so a further option with a value needs a branch of its own
            // above.
            args[option == "--category" ? "filter" : "query"] = value;
        }
    }
    // dump throws on strings that are not UTF-8, which the check above rules out.
    request.args_json = args.dump();
    return request;
}

Parsed entry_command(std::string command, std::span<const std::string> rest) {
    if (rest.size() != 1) return std::unexpected(command + " needs one entry id");
    const auto id = whole_number(rest[0]);
    if (!id) return std::unexpected("not an entry id: " + rest[0]);
    CommandLineRequest request;
    // The caller lets only copy and paste through, so a word other than copy means paste: "paste
    // 42" becomes paste_item with {"id":42}.
    request.command = command == "copy" ? "copy_item" : "paste_item";
    request.args_json = Json{{"id", *id}}.dump();
    return request;
}

// Each line break or tab becomes one space, which keeps an entry on one line and leaves tabs free
// to separate columns. The bytes of multi-byte UTF-8 characters are all above 127, so none is
// mistaken for these.
std::string one_line(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    return text;
}

}  // namespace

// Three outcomes: nothing means an ordinary start of the program, a request means work to do, and
// an error means the words were not understood.
std::optional<Parsed> parse_command_line(std::span<const std::string> arguments) {
    if (arguments.empty()) return std::nullopt;
    if (arguments[0].starts_with('-')) {
        // A start of the program; a mistyped option must not start it as if nothing was asked.
        for (const std::string& option : arguments) {
            if (std::ranges::find(kStartOptions, option) == kStartOptions.end()) {
                return std::unexpected("unknown option: " + option +
                                       " (nimbrel --help lists them)");
            }
        }
        return std::nullopt;
    }
    const std::string& word = arguments[0];
    const auto rest = arguments.subspan(1);
    using Action = CommandLineRequest::Action;
    for (const auto& [name, action] : {std::pair{"toggle", Action::toggle},
                                       {"show", Action::show},
                                       {"hide", Action::hide},
                                       {"quit", Action::quit}}) {
        if (word != name) continue;
        if (!rest.empty()) return std::unexpected(word + " takes no arguments");
        CommandLineRequest request;
        request.action = action;
        return request;
    }
    if (word == "copy" || word == "paste") return entry_command(word, rest);
    CommandLineRequest request;
    if (word == "list") {
        request.command = "list_items";
        return read_options(std::move(request), word, rest, {"--limit", "--category", "--search"},
                            true);
    }
    if (word == "clear") {
        request.command = "clear_history";
        return read_options(std::move(request), word, rest, {"--category"}, false);
    }
    return std::unexpected("unknown command: " + word + " (nimbrel --help lists them)");
}

std::string format_command_answer(const CommandLineRequest& request, std::string_view value_json,
                                  std::string_view language) {
    if (request.command == "clear_history") return std::string(value_json) + "\n";
    if (request.command != "list_items") return {};
    if (request.json) return std::string(value_json) + "\n";
    std::string lines;
    for (const Json& item : Json::parse(value_json)) {
        const std::string kind = item.value("kind", std::string());
        std::string preview = item.value("preview", std::string());
        // A picture's or a file list's summary is the program's own words, not the entry's.
        if (kind == kinds::kImage || kind == kinds::kFile) preview = message_in(preview, language);
        // An entry with id 7, a favourite text whose preview is "a" and "b" on two lines, gives
        // the columns "7", "text *" and "a b".
        lines += std::to_string(item.value("id", std::int64_t{0})) + '\t' + kind +
                 (item.value("isFavorite", false) ? " *" : "") + '\t' + one_line(preview) + '\n';
    }
    return lines;
}

// Each path calls reply once: on this thread for the actions and for a program still starting, on
// a worker for commands.
void serve_command_line(Application& app, CommandInterface& commands,
                        const CommandLineRequest& request,
                        std::function<void(CommandLineAnswer)> reply) {
    using Action = CommandLineRequest::Action;
    Platform& platform = app.platform;
    switch (request.action) {
        case Action::toggle:
            toggle_main_window(app);
            return reply(std::string());
        case Action::show:
            show_main_window(app);
            return reply(std::string());
        case Action::hide:
            (void)platform.window.hide();
            return reply(std::string());
        case Action::quit:
            // Answered first, since the program may be gone once exit_app has run.
            reply(std::string());
            return platform.exit_app();
        case Action::command:
            break;
    }
    AppState* state = app.state.load();
    if (state == nullptr) return reply(std::unexpected(std::string("Nimbrel is still starting")));
    // A paste asked from outside goes to the window in front, as the quick paste does.
    if (request.command == "paste_item" && !platform.window.is_focused().value_or(false)) {
        // Skipped while the program's own window has the focus, since the window in front would
        // then be that one; the earlier target is kept. A focus that cannot be read counts as not
        // focused.
        state->previous_foreground.store(platform.input.foreground_window());
    }
    // The worker may run the lambda after this function has returned, so request is copied into
    // it. The language is read now, and a change made meanwhile does not affect this answer.
    commands.invoke(request.command, request.args_json,
                    [request, language = state->settings.snapshot().language,
                     reply = std::move(reply)](CommandResult result) {
                        if (!result) return reply(std::unexpected(std::move(result.error())));
                        reply(format_command_answer(request, *result, language));
                    });
}

CommandLineAnswer list_without_program(const std::filesystem::path& data_dir,
                                       const CommandLineRequest& request) {
    const std::filesystem::path store_file = data_dir / kStoreFileName;
    std::vector<ItemRecord> items;
    std::error_code missing;
    // No file means no history yet: the list comes out empty instead of failing.
    if (std::filesystem::exists(store_file, missing)) {
        auto file = map_file(store_file);
        if (!file) return std::unexpected(file.error());
        auto parsed = is_valid_utf8(file->bytes()) ? parse_items(file->bytes()) : std::nullopt;
        if (!parsed)
            return std::unexpected("the history file cannot be read: " + store_file.string());
        items = std::move(*parsed);
    }
    const Json args = Json::parse(request.args_json);
    // Built in memory only: nothing here writes to the history's folder.
    HistoryStore store(store_file, data_dir / kImagesDirName, std::move(items), system_now_ms);
    // args holds only the options that were typed: "list --search foo" carries just query, so the
    // category falls back to all and the limit to 500.
    return format_command_answer(
        request,
        store.query_json(args.value("filter", std::string("all")),
                         args.value("query", std::string()), args.value("limit", kListLimit)),
        stored_language(data_dir));
}

// Without a data directory there is no stored language to look up, so the default one is used.
std::string command_line_error(std::string_view error, SystemServices& system) {
    const auto directory = system.data_directory();
    return message_in(error, directory ? stored_language(*directory) : default_settings().language);
}

CommandLineAnswer answer_without_program(const CommandLineRequest& request,
                                         SystemServices& system) {
    if (request.command != "list_items") return std::unexpected(std::string(kNotRunning));
    const auto directory = system.data_directory();
    if (!directory) return std::unexpected(directory.error());
    return list_without_program(*directory, request);
}

}  // namespace nimbrel
