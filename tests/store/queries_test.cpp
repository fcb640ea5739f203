// Listing, counting and changing entries.
#include <gtest/gtest.h>

#include "store/history_store.h"
#include "store/listed_ids.h"
#include "store/queries.h"
#include "test_support.h"

namespace nimbrel {
namespace {

// Fixture with seven entries, one for each case the filters tell apart. Ids follow the order of
// adding, from 1, so the tests can name entries by plain numbers; reordering SetUp breaks those
// numbers.
class Queries : public ::testing::Test {
  protected:
    // ids: 1 text, 2 html, 3 link, 4 picture list, 5 other files, 6 image, 7 old favourite
    void SetUp() override {
        // On a repeated SetUp this drops the earlier folder first; the next line then replaces the
        // store that worked in it. The clock isn't reset and runs on.
        dir = std::make_unique<testing::TempDir>();
        store = std::move(*open_store(dir->path(), clock.function()));
        add_text("Alpha ABC text", std::nullopt);
        add_text("rich abc", "<b>rich</b>");
        add_text("https://abc.example", std::nullopt);
        // A tick before each add gives the entry its own time, so newest-first has one possible
        // outcome.
        clock.tick();
        ASSERT_TRUE(store->add_file_list(std::vector<std::string>{"/abc/x.png", "/abc/y.jpg"}));
        clock.tick();
        ASSERT_TRUE(store->add_file_list(std::vector<std::string>{"/abc/notes.txt"}));
        clock.tick();
        const std::vector<std::uint8_t> pixels(4 * 4 * 4, 200);
        ASSERT_TRUE(store->add_image(4, 4, pixels));
        clock.tick();
        // This time is already one tick past the image's, so a use right after SetUp counts as
        // newer than all seven entries.
        const std::int64_t later = clock.now;
        clock.now = 0;  // older than everything else
        add_text("favourite two words", std::nullopt);
        clock.now = later;
        // By age entry 7 would come last. Its first place in the lists can therefore come from
        // nothing but the favourite flag.
        ASSERT_TRUE(store->flip_favorite(7));
    }
    // A failed ASSERT_TRUE leaves just this helper, not the test that called it.
    void add_text(std::string_view text, std::optional<std::string_view> html) {
        clock.tick();
        ASSERT_TRUE(store->add_text(text, html));
    }
    std::vector<std::int64_t> ids(std::string_view filter, std::string_view query,
                                  std::int64_t limit = 100) {
        return testing::listed_ids(*store, filter, query, limit);
    }
    using Ids = std::vector<std::int64_t>;

    // Members are destroyed in reverse order, so the store goes before the clock it reads and the
    // folder it writes to.
    std::unique_ptr<testing::TempDir> dir;
    testing::FakeClock clock;
    std::unique_ptr<HistoryStore> store;
};

TEST_F(Queries, FiltersFavouritesFirstThenNewest) {
    EXPECT_EQ(ids("all", ""), (Ids{7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(ids("", ""), ids("all", ""));
    EXPECT_EQ(ids("whatever", ""), ids("all", ""));
    // An entry with html still counts as text, while a text that is a link has a category of its
    // own.
    EXPECT_EQ(ids("text", ""), (Ids{7, 2, 1}));
    EXPECT_EQ(ids("link", ""), (Ids{3}));
    // Entry 4 is a list of files, yet it is found as an image because its files are pictures.
    EXPECT_EQ(ids("image", ""), (Ids{6, 4}));
    EXPECT_EQ(ids("file", ""), (Ids{5}));
    EXPECT_EQ(ids("fav", ""), (Ids{7}));
    EXPECT_EQ(ids("code", ""), (Ids{}));
    ASSERT_TRUE(store->mark_used(1));  // use moves an entry up, but not above favourites
    EXPECT_EQ(ids("all", ""), (Ids{7, 1, 6, 5, 4, 3, 2}));
}

TEST_F(Queries, SearchIsCaseInsensitiveAndContiguous) {
    EXPECT_EQ(ids("all", "ABC"), (Ids{3, 2, 1}));  // file lists match names, not directories
    EXPECT_EQ(ids("all", "two words"), (Ids{7}));
    EXPECT_EQ(ids("all", "words two"), (Ids{}));
    EXPECT_EQ(ids("all", " two"), (Ids{7}));  // not trimmed
    EXPECT_EQ(ids("all", "notes"), (Ids{5}));
    // Filter and query must both hold: link 3 matches the query but drops out here.
    EXPECT_EQ(ids("text", "abc"), (Ids{2, 1}));
    EXPECT_EQ(ids("image", "x.png"), (Ids{4}));  // the image entry itself never matches text
}

TEST_F(Queries, FileEntriesMatchOnNamesOnly) {
    ASSERT_TRUE(store->add_file_list(std::vector<std::string>{"/secretdir/plain.txt"}));
    EXPECT_EQ(ids("all", "secretdir"), (Ids{}));
    EXPECT_EQ(ids("all", "plain"), (Ids{8}));
}

TEST_F(Queries, SearchReachesBeyondThePreview) {
    // The word starts 1000 characters in and in mixed case, so a hit needs the full text, compared
    // without regard to case.
    ASSERT_TRUE(store->add_text(std::string(1000, 'x') + "NeedLe", std::nullopt));
    EXPECT_EQ(ids("all", "needle"), (Ids{8}));
}

TEST_F(Queries, Limits) {
    EXPECT_EQ(ids("all", "", 2), (Ids{7, 6}));
    EXPECT_EQ(ids("all", "", 0), (Ids{}));
    // A negative limit lists nothing; it does not mean "no limit".
    EXPECT_EQ(ids("all", "", -5), (Ids{}));
    EXPECT_EQ(ids("all", "", INT64_MAX).size(), 7u);
}

TEST_F(Queries, CountsPerCategory) {
    // all, text, code, image, link, file, fav
    EXPECT_EQ(store->count_categories(), (CategoryCounts{7, 3, 0, 2, 1, 1, 1}));
    // A legacy kind (as a store of an older version holds it before repair) and an unknown one.
    std::vector<ItemRecord> items = store->records();
    // The vector is a copy, so these edits leave the fixture's store as it was. Both entries were
    // of kind text.
    items[0].kind = "code";
    items[1].kind = "mystery";
    HistoryStore crafted(dir->path() / "crafted.json", dir->path() / "images", std::move(items),
                         clock.function());
    // Text falls from 3 to 1, leaving favourite 7. The unknown kind is counted under "all" alone:
    // the categories add up to 6 of 7.
    EXPECT_EQ(crafted.count_categories(), (CategoryCounts{7, 1, 1, 2, 1, 1, 1}));
    EXPECT_EQ(testing::listed_ids(crafted, "code", "").size(), 1u);
    EXPECT_EQ(testing::listed_ids(crafted, "text", "").size(), 1u);
    // Clearing spares the favourite, so it must lose its flag before a second clearing can empty
    // the history.
    ASSERT_TRUE(store->clear_category(std::nullopt));
    ASSERT_TRUE(store->flip_favorite(7));
    ASSERT_TRUE(store->clear_category(std::nullopt));
    EXPECT_EQ(store->count_categories(), CategoryCounts{});
}

TEST_F(Queries, FindAndUnknownIds) {
    EXPECT_EQ(store->find_view(3)->text_content, "https://abc.example");
    EXPECT_EQ(store->find_view(42).error(), "条目 42 不存在");
    EXPECT_EQ(store->flip_favorite(-1).error(), "条目 -1 不存在");
    // Using or removing an unknown id succeeds and changes nothing, unlike finding or flagging
    // one, which reports an error.
    EXPECT_TRUE(store->mark_used(42));
    EXPECT_TRUE(store->remove_item(42));
    EXPECT_EQ(store->records().size(), 7u);
}

TEST_F(Queries, MarkUsedAndFavouriteFlag) {
    const std::int64_t now = clock.tick();
    ASSERT_TRUE(store->mark_used(2));
    const ItemView used = *store->find_view(2);
    EXPECT_EQ(used.updated_at, now);
    EXPECT_EQ(used.copy_count, 2);
    EXPECT_EQ(store->records()[1].last_used_at, now);

    // Without this tick a wrongly renewed timestamp would equal the old one and go unnoticed.
    clock.tick();
    EXPECT_EQ(store->flip_favorite(2).value(), true);
    EXPECT_EQ(store->flip_favorite(2).value(), false);
    EXPECT_EQ(store->find_view(2)->updated_at, now);  // no timestamp changes
}

TEST_F(Queries, RemovingAnImageDeletesItsPicturesAfterTheSave) {
    ASSERT_TRUE(std::filesystem::exists(*dir / "images" / "6.png"));
    ASSERT_TRUE(store->remove_item(6));
    EXPECT_FALSE(std::filesystem::exists(*dir / "images" / "6.png"));
    EXPECT_FALSE(std::filesystem::exists(*dir / "images" / "6_t.png"));
}

TEST_F(Queries, FailedSaveKeepsThePicturesUntilASaveWorks) {
    // A folder sitting on the temporary file's name makes each save fail.
    std::filesystem::create_directory(*dir / "clipboard.json.tmp");
    EXPECT_FALSE(store->remove_item(6));
    // Entry 6 already left memory, so this takes list 4: 7 - 1 - 1 = 5 entries remain, though both
    // calls report failure.
    EXPECT_FALSE(store->clear_category("image"));
    // The history file on disk still names this picture, so deleting it now would leave a record
    // without its image.
    EXPECT_TRUE(std::filesystem::exists(*dir / "images" / "6.png"));
    EXPECT_TRUE(store->records().size() == 5u);  // the changes stay in memory

    std::filesystem::remove(*dir / "clipboard.json.tmp");
    ASSERT_TRUE(store->save());  // the file no longer names the picture: it goes
    EXPECT_FALSE(std::filesystem::exists(*dir / "images" / "6.png"));
    EXPECT_FALSE(std::filesystem::exists(*dir / "images" / "6_t.png"));
}

TEST_F(Queries, ClearingCategoriesSparesFavourites) {
    // In each row the removed count and the entries left add up to 7. An unknown filter clears
    // like no filter at all.
    const struct {
        std::optional<std::string_view> filter;
        std::uint64_t removed;
        Ids left;
    } cases[] = {
        {"fav", 0, {7, 6, 5, 4, 3, 2, 1}},
        {"text", 2, {7, 6, 5, 4, 3}},
        {"image", 2, {7, 5, 3, 2, 1}},
        {"file", 1, {7, 6, 4, 3, 2, 1}},
        {"link", 1, {7, 6, 5, 4, 2, 1}},
        {"unrecognised", 6, {7}},
        {std::nullopt, 6, {7}},
    };
    for (const auto& c : cases) {
        SetUp();  // a fresh history for each case
        EXPECT_EQ(store->clear_category(c.filter).value(), c.removed) << c.filter.value_or("none");
        EXPECT_EQ(ids("all", ""), c.left) << c.filter.value_or("none");
    }
    // Looks at the folder of the last case, where the image was among the six removed.
    EXPECT_FALSE(std::filesystem::exists(*dir / "images" / "6.png"));
}

}  // namespace
}  // namespace nimbrel
