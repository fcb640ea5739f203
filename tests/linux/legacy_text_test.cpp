#include "linux/legacy_text.h"

#include <gtest/gtest.h>

namespace nimbrel::linux_desktop {
namespace {

TEST(LegacyText, EachSetKeepsWhatItHasAndEscapesTheRest) {
    // The ASCII form also turns a bare newline into CR LF and leaves an existing pair alone. One
    // Latin-1 literal is split after \xDF because the hex escape would otherwise take the e as
    // another digit.
    const struct {
        std::string_view utf8, latin1, ascii;
    } cases[] = {
        {"plain words", "plain words", "plain words"},
        {"Grüße",
         "Gr\xFC\xDF"
         "e",
         "Gr\\u00fc\\u00dfe"},
        {"€ 5", "\\u20ac 5", "\\u20ac 5"},
        {"a😀b", "a\\U0001f600b", "a\\U0001f600b"},
        {"one\ntwo\r\nthree", "one\ntwo\r\nthree", "one\r\ntwo\r\nthree"},
        {"bad \xFF byte", "bad \\ufffd byte", "bad \\ufffd byte"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(latin1_text(c.utf8), c.latin1) << c.utf8;
        EXPECT_EQ(ascii_plain_text(c.utf8), c.ascii) << c.utf8;
    }
}

}  // namespace
}  // namespace nimbrel::linux_desktop
