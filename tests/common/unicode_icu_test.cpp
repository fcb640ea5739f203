// The program lower-cases and finds white space from tables generated from ICU; these tests
// hold every code point, and the final sigma in every kind of context, to ICU itself.
#include <gtest/gtest.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>
#include <string>
#include <vector>

#include "common/unicode.h"

namespace nimbrel {
namespace {

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

std::string icu_lower(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
    std::string out(text.size() * 3 + 16, '\0');
    const int32_t length =
        ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                             static_cast<int32_t>(text.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string utf8(UChar32 c) {
    char bytes[4];
    int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, c);
    return std::string(bytes, static_cast<std::size_t>(length));
}

bool is_scalar(UChar32 c) {
    return c < 0xD800 || c > 0xDFFF;
}

TEST(UnicodeTables, EveryCodePointLowerCasesAndIsWhiteSpaceAsInIcu) {
    // A thousand code points per comparison, each on its own between spaces.
    std::string chunk;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (is_scalar(c)) chunk += utf8(c) + ' ';
        EXPECT_EQ(is_white_space(static_cast<char32_t>(c)), u_isUWhiteSpace(c) != 0) << c;
        if (c % 1000 == 999 || c == 0x10FFFF) {
            ASSERT_EQ(to_lower(chunk), icu_lower(chunk)) << "near U+" << std::hex << c;
            chunk.clear();
        }
    }
}

TEST(UnicodeTables, FinalSigmaInEveryContextAsInIcu) {
    // Both ends of every Cased and Case_Ignorable range, and some of neither.
    std::vector<std::string> around = {"", " ", "1", "\xFF", "\xE2\x82"};
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (!is_scalar(c)) continue;
        const bool cased = u_hasBinaryProperty(c, UCHAR_CASED);
        const bool ignorable = u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE);
        const bool starts = cased != u_hasBinaryProperty(c - 1, UCHAR_CASED) ||
                            ignorable != u_hasBinaryProperty(c - 1, UCHAR_CASE_IGNORABLE);
        if (starts) around.push_back(utf8(c));
    }
    const std::string sigma = "\u03A3";
    for (const std::string& x : around) {
        for (const std::string& text :
             {x + sigma, sigma + x, "A" + x + sigma, "A" + sigma + x, x + sigma + "'b",
              "A'" + x + sigma + x + "'", "\u0301" + x + sigma}) {
            ASSERT_EQ(to_lower(text), icu_lower(text)) << text;
        }
    }
}

}  // namespace
}  // namespace nimbrel
