/*
 * Builds history records in memory and checks what is derived from them: the short preview, the
 * view with its picture URLs, and the JSON text. The preview and the URLs are tested alone first
 * and then again as members of the JSON, so a change to either shows up in several tests. No store
 * is opened and no file is read; the picture folder is just a path that gets joined to a file
 * name.
 */
#include "store/item_view.h"

#include <gtest/gtest.h>

#include "common/json_write.h"

namespace nimbrel {
namespace {

// The fixed id 7 is what the URLs and the JSON below contain. Members not set here keep their
// defaults, which the expected JSON shows as a copy count of 1 and times of 0.
ItemRecord with(std::string_view kind, std::optional<std::string> text) {
    ItemRecord record;
    record.id = 7;
    record.kind = kind;
    record.text_content = std::move(text);
    return record;
}

// The count is in units, not bytes: 400 times "中" is 1200 bytes of UTF-8.
std::string repeat(std::string_view unit, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += unit;
    return out;
}

TEST(ItemView, PreviewPerKind) {
    // The limit is 400 Unicode scalars whatever their size in bytes, so 401 emoji lose exactly one
    // and none is cut in half. Text keeps its white space, and an unknown kind is treated as text.
    // For files, blank lines are dropped before counting: the list with " " in it has 6 names, not
    // 7.
    const struct {
        ItemRecord record;
        std::string expected;
    } cases[] = {
        {with("text", repeat("a", 1000)), repeat("a", 400)},
        {with("html", repeat("中", 400)), repeat("中", 400)},
        {with("link", repeat("😀", 401)), repeat("😀", 400)},
        {with("text", "\n\n\nthree blank lines first  "), "\n\n\nthree blank lines first  "},
        {with("mystery", "shown as text"), "shown as text"},
        {with("text", std::nullopt), ""},
        {with("file", "C:\\a\\x.txt\r\n/b/y.png\nz\n\n"), "x.txt、y.png、z"},
        {with("file", "/1\n/2\n \n/3\n/4\n/5\n/6"), "1、2、3 等 6 个文件"},
        {with("file", " \n\t"), ""},
        {with("file", std::nullopt), ""},
        {with("image", std::nullopt), "图片"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preview_text(c.record), c.expected) << c.record.kind;

    ItemRecord image = with("image", std::nullopt);
    image.img_width = 1920;
    image.img_height = 1080;
    EXPECT_EQ(preview_text(image), "图片 1920×1080");
    // A size is shown when both numbers are known; with one missing, the other is left out as
    // well.
    image.img_height.reset();
    EXPECT_EQ(preview_text(image), "图片");
}

TEST(ItemView, ImageUrlsAndBackEndOnlyMembers) {
    ItemRecord record = with("image", std::nullopt);
    record.content_hash = std::string(64, 'f');
    record.img_width = 2;
    record.img_height = 3;
    const ItemView pending = build_view(record, "/data/images");
    // URLs and path depend on the file names in the record. Until these are set the picture has
    // none, but its preview already shows the size.
    EXPECT_EQ(pending.image_url, std::nullopt);
    EXPECT_EQ(pending.thumb_url, std::nullopt);
    EXPECT_EQ(pending.image_path, std::nullopt);
    EXPECT_EQ(pending.preview, "图片 2×3");

    record.image_file = "7.png";
    record.thumb_file = "7_t.png";
    const ItemView ready = build_view(record, "/data/images");
    // The URL is made from the kind and the id, not from the file name. The local path, in
    // contrast, joins the folder and the stored name.
    EXPECT_EQ(ready.image_url, "http://nbimg.localhost/img/7");
    EXPECT_EQ(ready.thumb_url, "http://nbimg.localhost/thumb/7");
    EXPECT_EQ(ready.image_path, std::filesystem::path("/data/images/7.png"));
    EXPECT_EQ(ready.content_hash, record.content_hash);

    ItemRecord pictures = with("file", "/a.png");
    pictures.file_kind = "image";
    const ItemView list = build_view(pictures, "/data/images");
    EXPECT_EQ(list.kind, "file");
    EXPECT_EQ(list.file_kind, "image");
    // The URLs belong to entries of kind "image". A file list of pictures has file_kind "image"
    // but no stored picture of its own.
    EXPECT_EQ(list.image_url, std::nullopt);
    EXPECT_EQ(list.preview, "a.png");
}

TEST(ItemView, JsonHasFourteenMembersInOrder) {
    ItemRecord record = with("html", "say \"hi\"");
    record.html_content = "<p>hi</p>";
    // This text and the hash below are filled in so that they would show up in the output if they
    // were ever written.
    record.search_text = "never sent";
    record.content_hash = "never sent either";
    record.is_favorite = true;
    record.copy_count = 3;
    record.created_at = 10;
    record.updated_at = 20;
    record.last_used_at = 30;
    ItemRecord image = with("image", std::nullopt);
    image.image_file = "7.png";
    image.thumb_file = "7_t.png";
    image.img_width = 2;
    image.img_height = 3;
    const ItemRecord* records[] = {&record, &image};
    // The whole string is compared, which fixes the order of the members and requires null, not
    // omission, for absent values. The raw literals join without line breaks, and \" in them is a
    // backslash and a quote, as JSON escapes it.
    EXPECT_EQ(items_json(records),
              R"([{"id":7,"kind":"html","fileKind":null,"textContent":"say \"hi\"",)"
              R"("htmlContent":"<p>hi</p>","imageUrl":null,"thumbUrl":null,"imgWidth":null,)"
              R"("imgHeight":null,"isFavorite":true,"copyCount":3,"createdAt":10,)"
              R"("updatedAt":20,"preview":"say \"hi\""},)"
              R"({"id":7,"kind":"image","fileKind":null,"textContent":null,"htmlContent":null,)"
              R"("imageUrl":"http://nbimg.localhost/img/7",)"
              R"("thumbUrl":"http://nbimg.localhost/thumb/7","imgWidth":2,"imgHeight":3,)"
              R"("isFavorite":false,"copyCount":1,"createdAt":0,"updatedAt":0,)"
              R"("preview":"图片 2×3"}])");
}

TEST(ItemView, CardsGetAsMuchOfATextAsTheyShow) {
    // 3000 lines of 12 bytes and a last one of 11 make 36011 bytes, far above the card limit. The
    // list must still arrive whole, since a cut would lose paths or leave half of one.
    const std::string files = repeat("/a/file.txt\n", 3000) + "/a/last.txt";
    const struct {
        const char* name;
        ItemRecord record;
        TextLength length;
        std::string expected;
    } cases[] = {
        {"short", with("text", "short"), TextLength::card, "short"},
        {"ascii", with("text", repeat("a", 5000)), TextLength::card, repeat("a", 3000)},
        // 3000 scalars of four bytes each, cut between two of them
        {"astral", with("code", repeat("😀", 3001)), TextLength::card, repeat("😀", 3000)},
        {"whole", with("text", repeat("a", 5000)), TextLength::whole, repeat("a", 5000)},
        {"file list", with("file", files), TextLength::card, files},
    };
    for (const auto& c : cases) {
        std::string json;
        append_item_json(json, c.record, c.length);
        std::string member = "\"textContent\":";
        // The expected text is escaped like the real one and ends with its closing quote. A text
        // cut too late would therefore not match, although it starts the same way.
        append_json_string(member, c.expected);
        EXPECT_NE(json.find(member), std::string::npos) << c.name;
    }

    ItemRecord html = with("html", "words");
    // 1000 units of 8 characters are 8000. The card gets the first 3000, and substr may count
    // bytes here because the HTML is pure ASCII.
    html.html_content = repeat("<b>x</b>", 1000);
    for (const TextLength length : {TextLength::card, TextLength::whole}) {
        std::string json;
        append_item_json(json, html, length);
        std::string member = "\"htmlContent\":";
        append_json_string(member, length == TextLength::card ? html.html_content->substr(0, 3000)
                                                              : *html.html_content);
        member += ',';
        EXPECT_NE(json.find(member), std::string::npos);
    }
}

}  // namespace
}  // namespace nimbrel
