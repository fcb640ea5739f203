// Captured content entering the history: kinds, fingerprints, repeats and the size limit.
#include <gtest/gtest.h>

#include <algorithm>

#include "store/classify.h"
#include "store/history_store.h"
#include "store/store_file.h"
#include "test_support.h"

namespace nimbrel {
namespace {

// The link test comes first, then the HTML flag, and plain text is what remains. A link starts
// with one of the lower-case prefixes and has no white space inside. White space around it is
// ignored, including the ideographic and the no-break space.
TEST(Classify, TextKinds) {
    const struct {
        std::string_view text;
        bool html;
        std::string_view kind;
    } cases[] = {
        {"https://example.com/a?b=c", false, "link"},
        {" \n https://example.com \r\n\t", false, "link"},
        {"\u3000http://x.y\u00A0", false, "link"},
        {"www.", false, "link"},
        {"www.example.com", true, "link"},  // a link even when HTML came with it
        {"https://exa mple.com", false, "text"},
        {"https://exa mple.com", true, "html"},
        {"https://a.com\nhttps://b.com", false, "text"},
        {"HTTPS://EXAMPLE.COM", false, "text"},
        {"ftp://example.com", false, "text"},
        {"plain", true, "html"},
        {"", true, "html"},
        {"", false, "text"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify_text(c.text, c.html), c.kind) << c.text;
}

// The extension is what follows the last dot of the last path component, compared without regard
// to case. Both kinds of slash separate components on every platform, because a captured path may
// use either.
TEST(Classify, ImagePaths) {
    const struct {
        std::string_view path;
        bool image;
    } cases[] = {
        {"C:\\photos\\PHOTO.JPEG", true},
        {"/home/me/a.png", true},
        {"shot.WebP", true},
        {"x.jfif", true},
        {"D:/mixed\\dir/pic.HEIC", true},
        {".png", false},  // a dot file has no extension
        {"/dir/.png", false},
        {"a.png.txt", false},
        {"a.", false},
        {"png", false},
        {"C:\\dir.png\\notes", false},  // the directory's name does not count
        {"/dir/a.png/", true},          // a trailing separator is not a component
        {"a.p\xFFng", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_image_path(c.path), c.image) << c.path;
}

TEST(Classify, FileListLabels) {
    const std::vector<std::string_view> three = {"C:\\a\\x.png", "/b/y.jpg", "z.gif"};
    EXPECT_EQ(file_list_label(three), "x.png、y.jpg、z.gif");
    // Up to three names are listed in full. With more, the first three are followed by the total,
    // here 5, not by the number left out.
    const std::vector<std::string_view> five = {"/a/1.txt", "/a/2.txt", "/a/3.txt", "/a/4", "/5"};
    EXPECT_EQ(file_list_label(five), "1.txt、2.txt、3.txt 等 5 个文件");
    // A bare root has no last component, so the whole path stands in for the name. A byte that is
    // not UTF-8 becomes U+FFFD, which keeps the label valid text.
    const std::vector<std::string_view> odd = {"C:\\", "/", "/dir/bad\xFFname"};
    EXPECT_EQ(file_list_label(odd), "C:\\、/、bad\uFFFDname");
    EXPECT_EQ(file_list_label({}), "");
}

TEST(Classify, HashesAreSha256OfTheDefinedBytes) {
    EXPECT_EQ(hash_content(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hash_content("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 1 x 1 image: width and height as 8 little-endian bytes each, then the pixels.
    const std::uint8_t pixel[] = {1, 2, 3, 4};
    // The length of 16 is needed because the literal is full of zero bytes; without it the string
    // would stop after the first byte.
    const std::string bytes =
        std::string("\x01\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0", 16) + "\x01\x02\x03\x04";
    EXPECT_EQ(hash_image(1, 1, pixel), hash_content(bytes));
    // The same four bytes under another size must give another hash, or two pictures of different
    // shape could be taken for a repeat.
    EXPECT_NE(hash_image(1, 1, pixel), hash_image(2, 1, pixel));
}

// Opens a real store in a temporary folder with a clock that the test moves. Comparing items(),
// the list in memory, with on_disk(), the list parsed back from clipboard.json, shows whether a
// change has been saved.
class Ingest : public ::testing::Test {
  protected:
    void SetUp() override { store = std::move(*open_store(dir.path(), clock.function())); }
    std::vector<ItemRecord> items() { return store->records(); }
    std::vector<ItemRecord> on_disk() {
        std::string text = testing::read_text(dir / "clipboard.json");
        // A file that cannot be parsed counts as an empty list, so the comparison fails wherever
        // items() has entries.
        return parse_items(text).value_or(std::vector<ItemRecord>{});
    }

    // Members are destroyed in reverse order: the store goes first, while its folder and clock
    // still exist. Keep it declared last.
    testing::TempDir dir;
    testing::FakeClock clock;
    std::unique_ptr<HistoryStore> store;
};

TEST_F(Ingest, NewTextEntryHasEveryField) {
    ASSERT_EQ(store->add_text("Hello ΟΔΟΣ", "<b>Hello</b>").value(), "html");
    const ItemRecord item = items().at(0);
    EXPECT_EQ(item.id, 1);
    EXPECT_EQ(item.kind, "html");
    EXPECT_EQ(item.file_kind, std::nullopt);
    EXPECT_EQ(item.text_content, "Hello ΟΔΟΣ");
    EXPECT_EQ(item.html_content, "<b>Hello</b>");
    // Lower-casing goes beyond ASCII and knows the Greek final sigma: the last letter of the word
    // becomes ς, not σ.
    EXPECT_EQ(item.search_text, "hello οδος");
    // The hash covers the plain text alone. That is why the same text with other HTML, or with
    // none, counts as a repeat.
    EXPECT_EQ(item.content_hash, hash_content("Hello ΟΔΟΣ"));
    EXPECT_FALSE(item.is_favorite);
    EXPECT_EQ(item.copy_count, 1);
    EXPECT_EQ(item.created_at, clock.now);
    EXPECT_EQ(item.updated_at, clock.now);
    EXPECT_EQ(item.last_used_at, clock.now);
    EXPECT_EQ(on_disk(), items());
}

TEST_F(Ingest, RepeatedTextRefreshesTheSameEntry) {
    ASSERT_TRUE(store->add_text("  same  ", "<i>same</i>"));
    const std::int64_t first = clock.now;
    ASSERT_TRUE(store->add_text("other", std::nullopt));
    const std::int64_t second = clock.tick();
    ASSERT_EQ(store->add_text("  same  ", std::nullopt).value(), "text");
    const auto list = items();
    ASSERT_EQ(list.size(), 2u);
    // A refreshed entry keeps its place in the list, and new ones are added at the end. Recency is
    // told by the times, not by the position.
    EXPECT_EQ(list[0].copy_count, 2);
    EXPECT_EQ(list[0].created_at, first);
    EXPECT_EQ(list[0].updated_at, second);
    EXPECT_EQ(list[0].last_used_at, second);
    // Kind and HTML can drift apart here: the entry is now "text" although its old HTML is still
    // stored.
    EXPECT_EQ(list[0].kind, "text");                 // the new kind wins
    EXPECT_EQ(list[0].html_content, "<i>same</i>");  // the old HTML stays without new HTML
    ASSERT_TRUE(store->add_text("  same  ", "<u>new</u>"));
    EXPECT_EQ(items()[0].html_content, "<u>new</u>");
    EXPECT_EQ(on_disk(), items());
}

TEST_F(Ingest, AnIdOnceGivenNeverNamesAnotherEntry) {
    // A pin or a script holds ids: the newest entry's id once came back after a delete, and
    // every id after a clear or with an empty history at the next start.
    ASSERT_TRUE(store->add_text("one", std::nullopt));
    ASSERT_TRUE(store->add_text("two", std::nullopt));
    // Entry 2 has the largest id when it is removed, so taking the largest id left and adding one
    // would give 2 again. The next entry must get 3.
    ASSERT_TRUE(store->remove_item(2));
    ASSERT_TRUE(store->add_text("three", std::nullopt));
    EXPECT_EQ(items().back().id, 3);
    ASSERT_TRUE(store->clear_category("all"));
    ASSERT_TRUE(store->add_text("four", std::nullopt));
    EXPECT_EQ(items().back().id, 4);
    ASSERT_TRUE(store->clear_category("all"));
    // The old store has to be gone before the folder is opened again. The assignment alone would
    // open the second store while the first still existed.
    store.reset();

    store = std::move(*open_store(dir.path(), clock.function()));
    ASSERT_TRUE(store->add_text("after a restart", std::nullopt));
    const std::int64_t after_restart = items().back().id;
    // Ids promise to rise, not to be gapless: after a restart the next one may be well above 5.
    EXPECT_GT(after_restart, 4);
    // The ids file is rewritten once for many entries, not for each.
    const std::string mark = testing::read_text(dir / "clipboard.ids");
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(store->add_text("more " + std::to_string(i), std::nullopt));
    }
    // Twenty new entries leave the file as it was, so it cannot simply hold the last id given.
    EXPECT_EQ(testing::read_text(dir / "clipboard.ids"), mark);

    // A history of an older version (no ids file) goes on after its largest id, also when the
    // ids file cannot be read.
    for (const std::string_view damage : {"", "-5", "12x"}) {
        store.reset();
        std::filesystem::remove(dir / "clipboard.ids");
        if (!damage.empty()) testing::write_text(dir / "clipboard.ids", damage);
        store = std::move(*open_store(dir.path(), clock.function()));
        // New entries go to the end with rising ids, so the last one has the largest. It is read
        // before the clear because afterwards nothing in the list shows it, yet the store must
        // still count on from it.
        const std::int64_t largest = items().back().id;
        ASSERT_TRUE(store->clear_category("all"));
        ASSERT_TRUE(store->add_text("after " + std::string(damage), std::nullopt));
        EXPECT_EQ(items().back().id, largest + 1) << damage;
    }
}

TEST_F(Ingest, FileLists) {
    const std::vector<std::string> pictures = {"C:\\p\\a.png", "C:\\p\\B.JPG", "/p/c.gif"};
    ASSERT_TRUE(store->add_file_list(pictures));
    const std::vector<std::string> mixed = {"/d/1.txt", "/d/2.png", "/d/3", "/d/4", "/D/Five.TXT"};
    ASSERT_TRUE(store->add_file_list(mixed));
    const auto list = items();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind, "file");
    // The list counts as pictures when every path has an image extension, in either case. One
    // other file, as in the mixed list, leaves file_kind unset.
    EXPECT_EQ(list[0].file_kind, "image");
    // The full paths are joined with line feeds and none at the end. The hash is taken over
    // exactly this text, so the same files in another order would be a new entry.
    EXPECT_EQ(list[0].text_content, "C:\\p\\a.png\nC:\\p\\B.JPG\n/p/c.gif");
    EXPECT_EQ(list[0].search_text, "a.png、b.jpg、c.gif");
    EXPECT_EQ(list[0].content_hash, hash_content("C:\\p\\a.png\nC:\\p\\B.JPG\n/p/c.gif"));
    EXPECT_EQ(list[1].file_kind, std::nullopt);
    // The search text is the lower-cased label, so names after the third are left out: "five.txt"
    // does not appear in it.
    EXPECT_EQ(list[1].search_text, "1.txt、2.png、3 等 5 个文件");

    ASSERT_TRUE(store->add_file_list(pictures));
    EXPECT_EQ(items()[0].copy_count, 2);
    EXPECT_EQ(items().size(), 2u);
}

TEST_F(Ingest, FileListThatEqualsATextIsARepeatOfThatText) {
    ASSERT_TRUE(store->add_text("/home/me/report.pdf", std::nullopt));
    clock.tick();
    ASSERT_TRUE(store->add_file_list(std::vector<std::string>{"/home/me/report.pdf"}));
    const auto list = items();
    ASSERT_EQ(list.size(), 1u);
    // One path joined is just the path, so its hash equals that of the text. Unlike a repeated
    // text, a file list does not change the kind of the entry it refreshes.
    EXPECT_EQ(list[0].kind, "text");
    EXPECT_EQ(list[0].copy_count, 2);
    EXPECT_EQ(list[0].updated_at, clock.now);
}

TEST_F(Ingest, EmptyFileListCountsAsPictures) {
    ASSERT_TRUE(store->add_file_list({}));
    // With no paths there is none that fails the picture test, so the list passes it, and the
    // joined text is empty rather than absent.
    EXPECT_EQ(items().at(0).file_kind, "image");
    EXPECT_EQ(items().at(0).text_content, "");
}

TEST_F(Ingest, TextThatIsNotUtf8IsStoredReadably) {
    ASSERT_TRUE(store->add_text("caf\xE9", std::nullopt));
    EXPECT_EQ(items().at(0).text_content, "caf\uFFFD");
    // The bad byte is replaced before the record is stored, so memory and file agree. Were it
    // replaced just on writing, the entry would differ after a restart.
    EXPECT_EQ(on_disk(), items());
}

// Another seed shifts every byte, which gives a picture of the same size with another hash and so
// a separate entry.
std::vector<std::uint8_t> gradient(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
    // Widening the first factor makes the whole product use std::size_t instead of 32 bits.
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return pixels;
}

TEST_F(Ingest, ImageEntryWithItsFiles) {
    const auto pixels = gradient(32, 16, 1);
    ASSERT_TRUE(store->add_image(32, 16, pixels));
    const ItemRecord item = items().at(0);
    EXPECT_EQ(item.kind, "image");
    EXPECT_EQ(item.img_width, 32);
    EXPECT_EQ(item.img_height, 16);
    EXPECT_EQ(item.image_file, "1.png");
    EXPECT_EQ(item.thumb_file, "1_t.png");
    EXPECT_EQ(item.search_text, "");
    // A picture has no text at all, while its search text is present but empty.
    EXPECT_EQ(item.text_content, std::nullopt);
    EXPECT_EQ(item.content_hash, hash_image(32, 16, pixels));
    EXPECT_TRUE(std::filesystem::exists(dir / "images" / "1.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "images" / "1_t.png"));
    EXPECT_EQ(on_disk(), items());

    // The same picture again refreshes the entry and writes nothing new.
    std::filesystem::remove(dir / "images" / "1_t.png");
    clock.tick();
    ASSERT_TRUE(store->add_image(32, 16, pixels));
    EXPECT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].copy_count, 2);
    EXPECT_EQ(items()[0].updated_at, clock.now);
    EXPECT_FALSE(std::filesystem::exists(dir / "images" / "1_t.png"));
}

TEST_F(Ingest, CapturesLeftToALaterSaveAreListedAtOnceAndShareIt) {
    using Saving = HistoryStore::Saving;
    ASSERT_TRUE(store->add_text("saved first", std::nullopt));
    // This snapshot is what the file must still hold after all the captures below, the repeat
    // included.
    const std::vector<ItemRecord> saved = on_disk();
    clock.tick();
    ASSERT_EQ(store->add_text("a burst", std::nullopt, Saving::later).value(), "text");
    clock.tick();
    ASSERT_TRUE(store->add_file_list(std::vector<std::string>{"/a/b.txt"}, Saving::later));
    clock.tick();
    ASSERT_TRUE(store->add_image(4, 4, gradient(4, 4, 9), Saving::later));
    clock.tick();
    ASSERT_TRUE(store->add_text("saved first", std::nullopt, Saving::later));  // a repeat
    EXPECT_EQ(items().size(), 4u);
    EXPECT_EQ(on_disk(), saved);  // the file waits for the save
    // Picture files do not wait for the save, just the list does. The id is 4 because the saved
    // text, the burst and the file list took 1 to 3.
    EXPECT_TRUE(std::filesystem::exists(dir / "images" / "4.png"));

    ASSERT_TRUE(store->save());
    EXPECT_EQ(on_disk(), items());
    // The repeat touched an entry that was already in the file, so the save has to write changed
    // entries as well as new ones.
    EXPECT_EQ(items()[0].copy_count, 2);
}

TEST_F(Ingest, ImageWithTooFewBytesLeavesNothingBehind) {
    const auto pixels = gradient(8, 8, 2);
    // 8 x 9 pixels need 288 bytes, and the 8 x 8 gradient has 256.
    const auto result = store->add_image(8, 9, pixels);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "图片尺寸与数据长度不匹配");
    // The product of these sizes does not fit in 64 bits; it must give the same error as a plain
    // shortage.
    const auto overflow = store->add_image(UINT64_MAX / 2, 3, pixels);
    ASSERT_FALSE(overflow);
    EXPECT_EQ(overflow.error(), "图片尺寸与数据长度不匹配");
    EXPECT_TRUE(items().empty());
    EXPECT_TRUE(on_disk().empty());
    // The size is checked before the picture gets a file, so a refused capture leaves neither an
    // entry nor a stray file.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "images"));
}

TEST_F(Ingest, LimitDropsTheOldestNonFavouritesAndTheirPictures) {
    // 50 favourites and 1000 other entries; the image is the oldest of the others.
    ASSERT_TRUE(store->add_image(4, 4, gradient(4, 4, 3)));
    for (int i = 0; i < 50; ++i) {
        // A tick before each capture gives every entry its own time, which leaves no doubt about
        // which one is the oldest.
        clock.tick();
        ASSERT_TRUE(store->add_text("favourite " + std::to_string(i), std::nullopt));
    }
    for (const ItemRecord& item : store->records()) {
        if (item.kind != "image") {
            ASSERT_TRUE(store->flip_favorite(item.id));
        }
    }
    // These 999 and the image make 1000 plain entries. With the 50 favourites the list holds 1050,
    // exactly at the limit, so nothing is dropped yet.
    for (int i = 0; i < 999; ++i) {
        clock.tick();
        ASSERT_TRUE(store->add_text("entry " + std::to_string(i), std::nullopt));
    }
    // Refreshing the first plain entry makes entry 1 (second oldest) the next to go after
    // the image.
    clock.tick();
    ASSERT_TRUE(store->add_text("entry 0", std::nullopt));
    EXPECT_EQ(items().size(), 1050u);
    EXPECT_TRUE(std::filesystem::exists(dir / "images" / "1.png"));

    clock.tick();
    // This is plain entry 1001, so the oldest plain one goes: the image, with both its files. The
    // favourites are older than every text entry added after them and still stay, because they are
    // not counted against the 1000.
    ASSERT_TRUE(store->add_text("one too many", std::nullopt));
    auto list = items();
    EXPECT_EQ(list.size(), 1050u);
    EXPECT_EQ(std::ranges::count_if(list, [](auto& i) { return i.is_favorite; }), 50);
    EXPECT_FALSE(std::ranges::any_of(list, [](auto& i) { return i.kind == "image"; }));
    EXPECT_FALSE(std::filesystem::exists(dir / "images" / "1.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "images" / "1_t.png"));

    clock.tick();
    ASSERT_TRUE(store->add_text("and another", std::nullopt));
    list = items();
    // Age is judged by the last use, not by creation: "entry 0" was created before "entry 1" but
    // outlives it thanks to the refresh.
    EXPECT_TRUE(std::ranges::any_of(list, [](auto& i) { return i.text_content == "entry 0"; }));
    EXPECT_FALSE(std::ranges::any_of(list, [](auto& i) { return i.text_content == "entry 1"; }));
    EXPECT_EQ(on_disk(), list);
}

TEST_F(Ingest, LimitKeepsListOrderAmongEqualTimes) {
    // All at the same moment: the entries earliest in the list survive.
    for (int i = 0; i < 1001; ++i) {
        ASSERT_TRUE(store->add_text("same time " + std::to_string(i), std::nullopt));
    }
    const auto list = items();
    ASSERT_EQ(list.size(), 1000u);
    EXPECT_EQ(list.front().text_content, "same time 0");
    // With equal times the last in the list goes, and that is the entry just added, "same time
    // 1000". An add can therefore succeed without its entry being in the list afterwards.
    EXPECT_EQ(list.back().text_content, "same time 999");
}

}  // namespace
}  // namespace nimbrel
