/*
 * Checks the base64 decoder against a table of good texts, one long round trip through the test
 * encoder, and a table of bad texts with the exact message each must give.
 */
#include "update/base64.h"

#include <gtest/gtest.h>

#include "test_signing.h"

namespace nimbrel {
namespace {

TEST(UpdateBase64, DecodesStandardBase64) {
    const struct {
        std::string_view text, bytes;
    } cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xFB\xFF\xBF"},
        {"AAAA", std::string_view("\0\0\0", 3)},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_base64(c.text);
        ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
        EXPECT_EQ(*decoded, c.bytes) << c.text;
    }
    // 100,003 is 3 * 33,334 + 1, so the last group holds a single byte and the long text ends in
    // two padding signs.
    const std::string bytes = testing::fake_program(100'003);
    EXPECT_EQ(decode_base64(testing::base64(bytes)), bytes);
}

TEST(UpdateBase64, NamesTheFault) {
    // Positions count bytes from 1, and a foreign character is named before a wrong length: "Zm9v
    // YmFy" has nine characters, yet the space is reported. In "Zh==" the h stands for 33, binary
    // 100001, whose last four bits belong to no byte and must be zero.
    const struct {
        std::string_view text, fault;
    } cases[] = {
        {"Zm9v!mFy", "第 5 个字符 “!” 不是 base64 字符"},
        {"Zm9v YmFy", "第 5 个字符 0x20 不是 base64 字符"},
        {"Zm9v\nYmFy", "第 5 个字符 0x0A 不是 base64 字符"},
        {"Zm9v-_==", "第 5 个字符 “-” 不是 base64 字符"},          // URL-safe alphabet
        {"Zm9v\xC3\xA9mFy", "第 5 个字符 0xC3 不是 base64 字符"},  // non-ASCII
        {"<html>", "第 1 个字符 “<” 不是 base64 字符"},            // an error page
        {"Zg=!", "第 4 个字符 “!” 不是 base64 字符"},
        {"Zg", "填充错误：长度 2 不是 4 的倍数"},
        {"Zm9vY", "填充错误：长度 5 不是 4 的倍数"},
        {"Zg=", "填充错误：长度 3 不是 4 的倍数"},
        {"Zg=a", "填充错误：第 3 个字符“=”之后还有数据"},
        {"Zg==Zm9v", "填充错误：第 3 个字符“=”之后还有数据"},
        {"Z===", "填充错误：末尾有 3 个“=”"},
        {"====", "填充错误：末尾有 4 个“=”"},
        {"Zh==", "填充错误：末尾的多余位不为零"},
        {"Zm9=", "填充错误：末尾的多余位不为零"},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_base64(c.text);
        ASSERT_FALSE(decoded) << c.text;
        EXPECT_EQ(decoded.error(), c.fault) << c.text;
    }
}

}  // namespace
}  // namespace nimbrel
