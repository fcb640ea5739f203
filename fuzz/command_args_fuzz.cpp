// What reaches the commands from outside: the page's JSON arguments and the command line's
// words (NUL-separated here). Neither may crash, whatever it holds.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "commands/command_args.h"
#include "commands/command_line.h"
#include "fuzz_support.h"

// The same bytes take both routes in turn, first as one JSON text and then as a list of words.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nimbrel;
    const std::string_view text = fuzz::as_text(data, size);

    // The false turns exceptions off: text that does not parse comes back as a discarded value,
    // tested below.
    nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
    if (!object.is_discarded() && object.is_object()) {
        const CommandArgs args(std::move(object));
        // The getters run whether or not the object has the name or a value of the asked type.
        for (const char* name : {"id", "filter", "query", "limit", "paths", "language", ""}) {
            (void)args.string(name);
            (void)args.string_or(name, "x");
            (void)args.integer(name);
            (void)args.integer_or(name, 1);
            (void)args.optional_integer(name);
            (void)args.optional_string(name);
            (void)args.strings(name);
        }
    }

    // Starting with one empty word keeps back() valid from the first character; "a\0\0b" becomes
    // "a", "" and "b".
    std::vector<std::string> words{""};
    for (const char c : text) {
        if (c == '\0') {
            words.emplace_back();
        } else {
            words.back() += c;
        }
    }
    // Both layers of the result must hold a value before the action is read.
    if (const auto request = parse_command_line(words);
        request && *request && (*request)->action == CommandLineRequest::Action::command) {
        const nlohmann::json arguments =
            nlohmann::json::parse((*request)->args_json, nullptr, false);
        fuzz::require(!arguments.is_discarded(), "the command line makes valid JSON arguments");
    }
    return 0;
}
