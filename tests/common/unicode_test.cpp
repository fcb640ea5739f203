#include "common/unicode.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

TEST(UnicodeLower, FullMappingWithFinalSigmaAndGrowth) {
    const struct {
        std::string_view input, expected;
    } cases[] = {
        {"Hello WORLD 123", "hello world 123"},
        {"ΟΔΟΣ", "οδος"},                // final sigma at the end of a word
        {"ΣΑΣ ΣΑ", "σας σα"},            // initial sigma stays σ
        {"Σ", "σ"},                      // alone: not final
        {"İstanbul", "i\u0307stanbul"},  // two bytes become three
        {"ÀÉÎ ÑÇ", "àéî ñç"},
        {"ＡＢＣ", "ａｂｃ"},
        {"中文 Text", "中文 text"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_lower(c.input), c.expected) << c.input;
}

TEST(UnicodeWhiteSpace, TrimsExactlyTheWhiteSpaceProperty) {
    EXPECT_EQ(trim_white_space(" \t\r\n\v\f x y \u00A0\u3000\u2028\u0085"), "x y");
    // Zero-width space and the byte-order mark are not White_Space.
    EXPECT_EQ(trim_white_space("\u200Bx\uFEFF"), "\u200Bx\uFEFF");
    EXPECT_EQ(trim_white_space("\u2003\u2003"), "");
    EXPECT_TRUE(contains_white_space("a\u00A0b"));
    EXPECT_FALSE(contains_white_space("a\u200Bb"));
    EXPECT_TRUE(is_blank(" \u3000 "));
    EXPECT_FALSE(is_blank(" . "));
    // Ill-formed bytes are neither white space nor read past the end.
    EXPECT_EQ(trim_white_space(" \xE3\x80"), "\xE3\x80");
    EXPECT_EQ(trim_white_space("\x80 "), "\x80");
}

TEST(UnicodeUtf8, ValidationAndLossyConversion) {
    const struct {
        std::string_view bytes;
        bool valid;
        std::string_view lossy;
    } cases[] = {
        {"plain ascii text!", true, "plain ascii text!"},
        {"中文😀", true, "中文😀"},
        {"a\xFF"
         "b",
         false, "a\uFFFDb"},
        {"\xC0\xAF", false, "\uFFFD\uFFFD"},                      // overlong
        {"\xED\xA0\x80", false, "\uFFFD\uFFFD\uFFFD"},            // surrogate
        {"\xE4\xB8", false, "\uFFFD"},                            // truncated: one maximal subpart
        {"\xF4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.bytes;
    }
}

TEST(UnicodeUtf16, ConvertsBothWaysAndReplacesWhatCannotBeConverted) {
    const struct {
        std::string_view utf8;
        std::u16string_view utf16;
    } round_trips[] = {
        {"", u""},
        {"C:\\a.txt", u"C:\\a.txt"},
        {"\u00E9\u4E2D\uFFFF", u"\u00E9\u4E2D\uFFFF"},
        {"\U0001F600x", u"\xD83D\xDE00x"},
        {"\U0010FFFF", u"\xDBFF\xDFFF"},
    };
    for (const auto& c : round_trips) {
        EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(utf16_to_utf8_lossy(c.utf16), c.utf8) << c.utf8;
    }
    // Ill-formed UTF-8: one U+FFFD per maximal ill-formed subpart, like utf8_lossy.
    EXPECT_EQ(utf8_to_utf16("a\xE4\xB8"
                            "b\xFF"),
              u"a\uFFFDb\uFFFD");
    EXPECT_EQ(utf8_to_utf32("\u00E9\U0001F600a\xE4\xB8"
                            "b\xFF"),
              U"\u00E9\U0001F600a\uFFFDb\uFFFD");
    // Unpaired surrogates: one U+FFFD per code unit.
    EXPECT_EQ(utf16_to_utf8_lossy(u"\xD800x\xDC00\xDC00\xD83D"), "\uFFFDx\uFFFD\uFFFD\uFFFD");
}

TEST(UnicodeUtf8, PrefixCountsScalarValues) {
    EXPECT_EQ(prefix_bytes_of_scalars("abcdef", 4), 4u);
    EXPECT_EQ(prefix_bytes_of_scalars("中文字", 2), 6u);
    EXPECT_EQ(prefix_bytes_of_scalars("😀😀", 1), 4u);
    EXPECT_EQ(prefix_bytes_of_scalars("ab", 400), 2u);
    EXPECT_EQ(prefix_bytes_of_scalars("中", 1), 3u);
}

}  // namespace
}  // namespace nimbrel
