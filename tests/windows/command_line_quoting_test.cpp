/*
 * Pins the exact text produced for single arguments and then for a whole command line, where the
 * program path and each argument are quoted separately and joined with spaces.
 */
#include "windows/command_line_quoting.h"

#include <gtest/gtest.h>

#include <vector>

namespace nimbrel {
namespace {

TEST(WindowsCommandLine, ArgumentsAreQuotedSoTheRuntimeReadsThemBack) {
    // Backslashes double only before a quote, closing one included: a\"b has one, which becomes
    // two, plus a third that escapes the quote itself.
    const struct {
        std::string_view argument, written;
    } cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"with space", "\"with space\""},
        {"C:\\Program Files\\Nimbrel\\", "\"C:\\Program Files\\Nimbrel\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"back\\slash", "back\\slash"},  // backslashes away from quotes stay single
        {"tab\there", "\"tab\there\""},
        {"100%&|<>^", "100%&|<>^"},  // the runtime's parser gives these no meaning
    };
    for (const auto& c : cases)
        EXPECT_EQ(quote_windows_argument(c.argument), c.written) << c.argument;
    const std::vector<std::string> arguments = {"/C", "two words"};
    EXPECT_EQ(windows_command_line("C:\\x y\\cmd.exe", arguments),
              "\"C:\\x y\\cmd.exe\" /C \"two words\"");
}

}  // namespace
}  // namespace nimbrel
