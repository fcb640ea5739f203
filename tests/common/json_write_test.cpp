#include "common/json_write.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

std::string json_string(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

TEST(JsonWrite, EscapesOnlyWhatJsonRequires) {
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

TEST(JsonWrite, NullsIntegersAndBooleans) {
    std::string out;
    append_json_string_or_null(out, std::nullopt);
    out += ',';
    append_json_int_or_null(out, std::nullopt);
    out += ',';
    append_json_int(out, INT64_MIN);
    out += ',';
    append_json_int(out, 0);
    out += ',';
    append_json_bool(out, false);
    EXPECT_EQ(out, "null,null,-9223372036854775808,0,false");
}

}  // namespace
}  // namespace nimbrel
