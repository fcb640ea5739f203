/*
 * Pins down the JSON form in which history records are saved, from both directions. The records of
 * golden_records must serialise to the exact bytes of a stored sample, and that sample must parse
 * back to equal records, so a change on one side alone is caught. The remaining tests wrap small
 * variations around one minimal record to fix what the reader accepts and what makes it refuse a
 * text. An empty list is a valid result, distinct from the empty optional that means refusal.
 */
#include "store/store_file.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace nimbrel {
namespace {

// Both golden tests use these records, so a change here needs the same change in
// store_golden.json. Between them they cover absent optional fields, a negative id and strings
// that need escaping.
std::vector<ItemRecord> golden_records() {
    ItemRecord text;
    text.id = 1;
    text.kind = "text";
    text.text_content = "Tab\there \"q\" 中文 a/b back\\slash\x01\r\n";
    text.search_text = "tab\there \"q\" 中文 a/b back\\slash\x01\r\n";
    text.content_hash = std::string(64, 'a');
    text.created_at = -5;
    text.updated_at = 1'700'000'000'000;
    text.last_used_at = 1'700'000'000'001;

    ItemRecord image;
    image.id = 2;
    image.kind = "image";
    image.image_file = "2.png";
    image.thumb_file = "2_t.png";
    image.img_width = 1920;
    image.img_height = 1080;
    image.content_hash = std::string(64, 'b');
    image.is_favorite = true;
    image.copy_count = 3;
    // The two ends of the int64 range would not both survive a detour through a double.
    image.updated_at = INT64_MAX;
    image.last_used_at = INT64_MIN;

    ItemRecord files;
    files.id = -3;
    files.kind = "file";
    files.file_kind = "image";
    files.text_content = "C:\\a.png\nD:\\b.JPG";
    files.html_content = "<b>x</b>\b\f";
    files.search_text = "a.png、b.jpg";
    files.content_hash = std::string(64, 'c');
    files.copy_count = 2;
    files.created_at = 1;
    files.updated_at = 2;
    files.last_used_at = 3;
    return {text, image, files};
}

std::optional<std::vector<ItemRecord>> parse(std::string text) {
    return parse_items(text);
}

TEST(StoreFile, WritesTheExactByteFormat) {
    // The old content must vanish: serialise_items replaces what the string holds and does not
    // append to it.
    std::string out = "left over from an earlier save";
    serialise_items(golden_records(), out);
    EXPECT_EQ(out, testing::read_text(NIMBREL_TEST_DATA "/store_golden.json"));
    serialise_items({}, out);
    EXPECT_EQ(out, "[]");
}

TEST(StoreFile, ReadsBackWhatItWrote) {
    const auto parsed = parse(testing::read_text(NIMBREL_TEST_DATA "/store_golden.json"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, golden_records());
}

// Has no braces and no comma at either end. Text put before it must therefore end with a comma,
// and text put after it must begin with one.
constexpr std::string_view kMinimal =
    R"("id":1,"kind":"text","search_text":"","content_hash":"h","is_favorite":false,)"
    R"("copy_count":1,"created_at":1,"updated_at":2,"last_used_at":3)";

// For example, record(R"("id":2,)") gives an object that starts with "id":2,"id":1 and so holds
// the key twice.
std::string record(std::string_view extra_before, std::string_view extra_after = "") {
    return "[{" + std::string(extra_before) + std::string(kMinimal) + std::string(extra_after) +
           "}]";
}

TEST(StoreFile, AcceptsAnyOrderWhitespaceMissingNullablesAndUnknownKeys) {
    const std::string accepted[] = {
        "[]",
        " \n\t[ ]\r\n ",
        record(""),
        record(R"("future":{"a":[1,2.5,"x",null,true]},)"),
        record(R"("file_kind":null,"img_width":null,)"),
        " [ { \"last_used_at\" : 3 , \"updated_at\":2,\"created_at\":1,\"copy_count\":1,"
        "\"is_favorite\":false,\"content_hash\":\"h\",\"search_text\":\"\",\"kind\":\"text\","
        "\"id\":1 } ] ",
        record(R"("\u0069mg_width":5,)"),  // an escaped key is still the key
    };
    for (const std::string& text : accepted) {
        const auto parsed = parse(text);
        ASSERT_TRUE(parsed) << text;
        // The first two texts are empty lists, for which front() would be invalid.
        if (!parsed->empty()) {
            EXPECT_EQ(parsed->front().id, 1);
            EXPECT_EQ(parsed->front().last_used_at, 3);
            // A missing nullable key is read as no value, not as an empty string.
            EXPECT_FALSE(parsed->front().text_content.has_value());
        }
    }
    // Unknown keys are skipped without complaint, so acceptance alone proves little; the value
    // must have reached the field.
    EXPECT_EQ(parse(record(R"("\u0069mg_width":5,)"))->front().img_width, 5);
}

TEST(StoreFile, RejectsEverythingElseAsAWhole) {
    // One fault anywhere yields no list at all, even if the rest is well formed. Numbers are
    // judged by form as well as value: 1.0 and 1e3 are whole but refused. The strings fail on a
    // raw tab, half of a surrogate pair and an escape JSON does not have.
    const std::string rejected[] = {
        "",
        "   ",
        "[",
        "[{",
        "{}",
        "null",
        "[] x",
        "[][]",
        "[1]",
        record("").substr(0, 60),  // truncated
        R"([{"kind":"text","search_text":"","content_hash":"h","is_favorite":false,"copy_count":1,"created_at":1,"updated_at":2,"last_used_at":3}])",  // no id
        R"([{"id":1,"kind":"text","content_hash":"h","is_favorite":false,"copy_count":1,"created_at":1,"updated_at":2,"last_used_at":3}])",  // no search_text
        record(R"("id":2,)"),  // duplicated key
        record("", R"(,"html_content":null,"html_content":null)"),
        record(R"("img_width":9223372036854775808,)"),  // beyond int64
        record(R"("img_width":-9223372036854775809,)"),
        record(R"("img_width":1.0,)"),
        record(R"("img_width":1e3,)"),
        record(R"("img_width":"1",)"),
        record(R"("text_content":5,)"),
        record(R"("file_kind":false,)"),
        record("", R"(,"unknown":tru)"),
        record("\"text_content\":\"raw\ttab\","),
        record(R"("text_content":"\ud800",)"),
        record(R"("text_content":"\x",)"),
        R"([{"id":null,"kind":"text","search_text":"","content_hash":"h","is_favorite":false,"copy_count":1,"created_at":1,"updated_at":2,"last_used_at":3}])",
        record("", ","),  // trailing comma inside the object
    };
    for (const std::string& text : rejected)
        EXPECT_FALSE(parse(text)) << text;
}

}  // namespace
}  // namespace nimbrel
