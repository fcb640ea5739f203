/*
 * Checks the functions that append JSON values to a string. Escaping is tested twice: against a
 * table of expected texts, and against a simple escape that handles one byte at a time, over
 * generated texts of many lengths. Both go through json_string, which starts each case with an
 * empty output. The last test appends nulls, integers and a boolean to one shared string, which
 * also shows that each call keeps what is already there.
 */
#include "common/json_write.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace nimbrel {
namespace {

std::string json_string(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

TEST(JsonWrite, EscapesOnlyWhatJsonRequires) {
    // The control-character case gives its length, 4, because its first byte is NUL and would
    // otherwise end the text. Its last byte, 0x7f, passes through unescaped.
    const struct {
        std::string_view input, expected;
    } cases[] = {
        {"", R"("")"},
        {"a/b 中文 😀", "\"a/b 中文 😀\""},
        {"say \"hi\"\\", R"("say \"hi\"\\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string_view("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        // Specials at every position of an eight-byte word, and after long clean runs.
        {"0123456\"89abcdef\\", R"("0123456\"89abcdef\\")"},
        {"abcdefghijklmnop\tq", R"("abcdefghijklmnop\tq")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_string(c.input), c.expected);
}

// The writer copies whole chunks and slices; held to a byte-at-a-time escape for texts whose
// specials fall on every side of those boundaries, dense, sparse and none at all.
TEST(JsonWrite, ChunkedEscapingMatchesByteAtATime) {
    const auto byte_at_a_time = [](std::string_view text) {
        std::string out = "\"";
        for (const char c : text) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    // Where char is signed, UTF-8 bytes from 0x80 up are negative; without the
                    // cast they would count as control characters.
                    if (static_cast<unsigned char>(c) < 0x20) {
                        char escape[8];
                        std::snprintf(escape, sizeof escape, "\\u%04x", c);
                        out += escape;
                    } else {
                        out += c;
                    }
            }
        }
        return out + "\"";
    };
    std::mt19937 random(7);
    // The last three bytes form one character but are picked singly, so texts may hold broken
    // UTF-8, which must be copied unchanged.
    constexpr std::string_view kAlphabet = "ab\"\\\n\x01\x1f \xe4\xb8\xad";
    for (const std::size_t length :
         {1u, 63u, 64u, 65u, 127u, 128u, 129u, 1023u, 1024u, 1025u, 3000u}) {
        for (const unsigned one_in : {1u, 2u, 40u, 1000000u}) {
            std::string text(length, 'x');
            for (char& c : text) {
                // With one_in 1 every byte is replaced; with 1000000 a text almost surely stays
                // clean.
                if (random() % one_in == 0) c = kAlphabet[random() % kAlphabet.size()];
            }
            SCOPED_TRACE(testing::Message() << length << " bytes, one in " << one_in);
            EXPECT_EQ(json_string(text), byte_at_a_time(text));
        }
    }
}

TEST(JsonWrite, NullsIntegersAndBooleans) {
    std::string out;
    append_json_string_or_null(out, std::nullopt);
    out += ',';
    append_json_int_or_null(out, std::nullopt);
    out += ',';
    // The smallest value has no positive counterpart in 64 bits, so a writer that simply negates
    // it would overflow.
    append_json_int(out, INT64_MIN);
    out += ',';
    append_json_int(out, 0);
    out += ',';
    append_json_bool(out, false);
    EXPECT_EQ(out, "null,null,-9223372036854775808,0,false");
}

}  // namespace
}  // namespace nimbrel
