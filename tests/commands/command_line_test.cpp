// `nimbrel <command>`: reading the arguments, and the answers as the user reads them.
#include "commands/command_line.h"

#include <gtest/gtest.h>

#include "memory_world.h"

namespace nimbrel {
namespace {

using Action = CommandLineRequest::Action;

// The parser answers in two layers. The outer one is empty when no command was asked for, and the
// inner one holds either the request or an error text. The three groups below cover these outcomes
// in turn.
TEST(CommandLine, ArgumentsBecomeRequestsOrClearErrors) {
    // The option --category becomes filter and --search becomes query, and the JSON keys come out
    // in alphabetical order whatever the order typed. --json sets a flag and stays out of the
    // arguments. A negative id such as -3 is passed on as a number and not taken for an option.
    const struct {
        std::vector<std::string> arguments;
        Action action;
        std::string command, args_json;
        bool json;
    } requests[] = {
        {{"toggle"}, Action::toggle, "", "", false},
        {{"quit"}, Action::quit, "", "", false},
        {{"list"}, Action::command, "list_items", "{}", false},
        {{"list", "--limit", "5", "--category", "fav", "--search", "a b", "--json"},
         Action::command,
         "list_items",
         R"({"filter":"fav","limit":5,"query":"a b"})",
         true},
        {{"copy", "42"}, Action::command, "copy_item", R"({"id":42})", false},
        {{"paste", "-3"}, Action::command, "paste_item", R"({"id":-3})", false},
        {{"clear", "--category", "text"},
         Action::command,
         "clear_history",
         R"({"filter":"text"})",
         false},
    };
    for (const auto& c : requests) {
        const auto parsed = parse_command_line(c.arguments);
        ASSERT_TRUE(parsed && *parsed) << c.arguments[0];
        const CommandLineRequest& request = **parsed;
        EXPECT_EQ(request.action, c.action) << c.arguments[0];
        EXPECT_EQ(request.command, c.command) << c.arguments[0];
        // An empty string in the table means the arguments are not compared, as for toggle and
        // quit, which carry none.
        if (!c.args_json.empty()) {
            EXPECT_EQ(request.args_json, c.args_json) << c.arguments[0];
        }
        EXPECT_EQ(request.json, c.json) << c.arguments[0];
    }

    // A plain start, or one with options only, asks for no command.
    for (const std::vector<std::string>& plain :
         {std::vector<std::string>{}, std::vector<std::string>{"--automation"}}) {
        // The outer layer is tested here: neither a request nor an error may come back, so an
        // option the parser knows is not mistaken for a command.
        EXPECT_FALSE(parse_command_line(plain));
    }

    // Numbers must be whole from end to end, so "7x" is refused and not read as 7. Of the two
    // broken texts, byte 93 can only continue a UTF-8 character and has none before it, while e9
    // opens a three-byte character that never ends.
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } errors[] = {
        {{"frobnicate"}, "unknown command: frobnicate (nimbrel --help lists them)"},
        {{"toggle", "now"}, "toggle takes no arguments"},
        {{"copy"}, "copy needs one entry id"},
        {{"paste", "7x"}, "not an entry id: 7x"},
        {{"list", "--limit"}, "--limit needs a value"},
        {{"list", "--limit", "-1"}, "--limit needs a whole number"},
        {{"list", "--sort", "new"}, "unknown option for list: --sort"},
        {{"list", "--category", "\x93link"}, "--category needs text in UTF-8"},
        {{"list", "--search", "caf\xe9"}, "--search needs text in UTF-8"},
        {{"clear", "--json"}, "unknown option for clear: --json"},
        // A mistyped category must not clear or list everything.
        {{"clear", "--category", "images"},
         "unknown category: images (one of all, text, image, link, file, fav)"},
        {{"list", "--category", "bogus"},
         "unknown category: bogus (one of all, text, image, link, file, fav)"},
        // Nor may a mistyped option start the program as if nothing was asked.
        {{"-v"}, "unknown option: -v (nimbrel --help lists them)"},
        {{"--headless", "--bogus"}, "unknown option: --bogus (nimbrel --help lists them)"},
    };
    for (const auto& c : errors) {
        const auto parsed = parse_command_line(c.arguments);
        // The outer layer must be filled and the inner one must hold an error. An empty outer
        // layer would mean that the mistake had passed for a plain start.
        ASSERT_TRUE(parsed && !*parsed) << c.arguments[0];
        EXPECT_EQ(parsed->error(), c.error);
    }
}

TEST(CommandLine, ListAnswersAsLinesOrJsonAndReadsAStoppedProgramsHistory) {
    testing::MemoryWorld world;
    world.clock.tick();
    ASSERT_TRUE(world.store->add_text("first\tline\nsecond", std::nullopt));
    world.clock.tick();
    ASSERT_TRUE(world.store->add_text("https://example.org", std::nullopt));
    ASSERT_TRUE(world.store->flip_favorite(1));

    // The two stars unwrap the outer and the inner layer. The request is kept by value because the
    // parser's result is gone at the end of the line.
    const auto list = **parse_command_line(std::vector<std::string>{"list"});
    // The tab and the line feed inside the first text are shown as spaces, because tabs separate
    // the columns and a line feed ends the entry. The star after the kind marks the favourite.
    EXPECT_EQ(list_without_program(world.data(), list),
              "1\ttext *\tfirst line second\n2\tlink\thttps://example.org\n");
    const auto links =
        **parse_command_line(std::vector<std::string>{"list", "--category", "link", "--json"});
    const auto answer = list_without_program(world.data(), links);
    ASSERT_TRUE(answer);
    // Only the start of the JSON is compared, which is enough to show that the category left out
    // entry 1 and that --json changed the form.
    EXPECT_TRUE(answer->starts_with(R"([{"id":2,"kind":"link")")) << *answer;

    // Reading changes nothing on disk, and an empty folder is an empty history.
    const auto before = std::filesystem::last_write_time(world.data() / "clipboard.json");
    EXPECT_TRUE(list_without_program(world.data(), list));
    // An equal time stamp shows that listing did not write the history file again, not even with
    // the same content.
    EXPECT_EQ(std::filesystem::last_write_time(world.data() / "clipboard.json"), before);
    EXPECT_EQ(list_without_program(world.dir / "nowhere", list), "");
}

}  // namespace
}  // namespace nimbrel
