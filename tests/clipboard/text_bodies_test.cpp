/*
 * Checks how raw clipboard bytes become UTF-8 strings: the text ends at the first NUL and
 * malformed input turns into U+FFFD instead of failing. HTML may also be UTF-16, recognised by its
 * byte order mark, which is left out of the result.
 */
#include "clipboard/text_bodies.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbrel {
namespace {

using namespace std::string_literals;

TEST(ClipboardTextBody, Utf8TextEndsAtNul) {
    const struct {
        std::string body, text;
    } cases[] = {
        {"", ""},
        {"hello", "hello"},
        {"line\r\nline\n", "line\r\nline\n"},
        {"中文 \U0001F600", "中文 \U0001F600"},
        {"a\0b"s, "a"},
        {"\0b"s, ""},
        {"x\xFFy\xC3", "x\uFFFDy\uFFFD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_from_utf8_body(c.body), c.text) << c.body;
}

TEST(ClipboardTextBody, HtmlInEitherEncoding) {
    // FF FE means low byte first: 3D D8 00 DE is the pair D83D DE00, which is U+1F600. Some
    // literals are split because "\xFEa" would be read as one longer hex escape.
    const struct {
        std::string body, html;
    } cases[] = {
        {"", ""},
        {"<b>hi</b>", "<b>hi</b>"},
        {"<p>中文</p>\0junk"s, "<p>中文</p>"},
        {"<p>\xC3</p>", "<p>\uFFFD</p>"},
        {"\xEF\xBB\xBF<b>hi</b>", "<b>hi</b>"},
        {"\xFF\xFE", ""},
        {"\xFF\xFE<\0b\0>\0"s, "<b>"},
        {"\xFE\xFF\0<\0b\0>"s, "<b>"},
        {"\xFF\xFE\x2D\x4E\x87\x65"s, "中文"},
        {"\xFF\xFE\x3D\xD8\x00\xDE"s, "\U0001F600"},
        {"\xFF\xFE"
         "a\0\0\0b\0"s,
         "a"},  // ends at the NUL character
        {"\xFF\xFE"
         "a\0b"s,
         "a\uFFFD"},  // a dangling byte
        {"\xFF\xFE\x3D\xD8"
         "a\0"s,
         "\uFFFDa"},  // an unpaired surrogate
    };
    for (const auto& c : cases)
        EXPECT_EQ(html_from_body(c.body), c.html) << c.body;
}

}  // namespace
}  // namespace nimbrel
