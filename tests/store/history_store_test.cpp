// Opening, repairing and saving the history file.
#include "store/history_store.h"

#include <gtest/gtest.h>

#include <thread>

#include "store/listed_ids.h"
#include "store/store_file.h"
#include "system_texts.h"
#include "test_support.h"

namespace nimbrel {
namespace {

using testing::read_text;
using testing::write_text;

class HistoryStoreFile : public ::testing::Test {
  protected:
    // Opens the store in the test's own directory, so a second call reads what the first one
    // saved. On failure it records the error and returns null, since a function with a result
    // cannot use ASSERT.
    std::unique_ptr<HistoryStore> open() {
        auto store = open_store(dir.path(), clock.function());
        EXPECT_TRUE(store) << store.error();
        return store ? std::move(*store) : nullptr;
    }
    std::filesystem::path file() const { return dir / "clipboard.json"; }

    testing::TempDir dir;
    testing::FakeClock clock;
};

// One valid text entry in an array. Extra fields go in after the last key, so they must be empty
// or begin with a comma.
std::string stored(std::string_view fields) {
    return R"([{"id":1,"kind":"text","search_text":"x","content_hash":"h","is_favorite":false,)"
           R"("copy_count":1,"created_at":1,"updated_at":2,"last_used_at":3)" +
           std::string(fields) + "}]";
}

TEST_F(HistoryStoreFile, NoFileStartsEmptyAndCreatesNothingUntilAChange) {
    auto store = open();
    EXPECT_TRUE(std::filesystem::is_directory(dir / "images"));
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_TRUE(store->records().empty());
    // The first change creates the file. Its temporary must be gone once the save is done.
    ASSERT_TRUE(store->add_text("hello", std::nullopt));
    EXPECT_TRUE(std::filesystem::exists(file()));
    EXPECT_FALSE(std::filesystem::exists(dir / "clipboard.json.tmp"));
}

TEST_F(HistoryStoreFile, CreatesMissingParentDirectories) {
    auto store = open_store(dir / "a" / "b", clock.function());
    ASSERT_TRUE(store);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a" / "b" / "images"));
}

TEST_F(HistoryStoreFile, AFolderNamedInAnyScriptHoldsTheHistoryAndItsPictures) {
    // A user name with Chinese or emoji characters: on Windows every path must stay UTF-16.
    const std::filesystem::path data = dir.path() / std::filesystem::path(u8"名前 🙂 Ωmega");
    {
        // The inner block closes this store before the second one opens, so the records found
        // later can only come from disk.
        auto store = open_store(data, clock.function());
        ASSERT_TRUE(store) << store.error();
        ASSERT_TRUE((*store)->add_text("kept", std::nullopt));
        // Eight bytes make up a picture of 2 by 1 pixels at four bytes each.
        ASSERT_TRUE((*store)->add_image(2, 1, std::vector<std::uint8_t>(8, 200)));
    }
    auto reopened = open_store(data, clock.function());
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_EQ(testing::listed_ids(**reopened, "all", "").size(), 2U);
    EXPECT_FALSE(std::filesystem::is_empty(data / "images"));
}

TEST_F(HistoryStoreFile, DirectoryThatCannotBeCreatedFailsWithTheSystemText) {
    write_text(dir / "blocker", "a file where a directory should be");
    auto store = open_store(dir / "blocker" / "data", clock.function());
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(), "Not a directory");
}

TEST_F(HistoryStoreFile, NonUtf8FileIsDamageLikeAnyOtherAndDoesNotStopStartUp) {
    // One bad byte once stopped every start until the user edited the file by hand.
    const std::string damaged = stored(R"(,"text_content":")") + "\xFF\"}]";
    // The helper's closing brackets land inside the open string, so the value is "}]" plus the
    // byte FF, and the appended text closes it properly. The JSON is otherwise well formed, which
    // leaves the bad byte as the only damage.
    write_text(file(), damaged);
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->records().empty());
    ASSERT_TRUE(store->add_text("first capture", std::nullopt));
    EXPECT_EQ(read_text(dir / "clipboard.json.bad"), damaged);
}

TEST_F(HistoryStoreFile, UnreadableFileStopsStartUp) {
    std::filesystem::create_directory(file());  // exists, but cannot be read as a file
    // A file that cannot be read differs from one that reads but does not parse: starting empty
    // here could hide a history that is still there, so opening fails.
    auto store = open_store(dir.path(), clock.function());
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(), "Is a directory");
}

TEST_F(HistoryStoreFile, LegacyAndUnclassifiedEntriesAreRepairedAndSavedAtOnce) {
    const std::string original =
        R"([{"id":1,"kind":"code","search_text":"","content_hash":"a","is_favorite":false,"copy_count":1,"created_at":1,"updated_at":1,"last_used_at":1},)"
        R"({"id":2,"kind":"file","text_content":"C:\\a.png\r\nD:\\b.JPG","search_text":"","content_hash":"b","is_favorite":false,"copy_count":1,"created_at":1,"updated_at":1,"last_used_at":1},)"
        R"({"id":3,"kind":"file","text_content":"C:\\a.png\r\nC:\\notes.txt","search_text":"","content_hash":"c","is_favorite":false,"copy_count":1,"created_at":1,"updated_at":1,"last_used_at":1},)"
        R"({"id":4,"kind":"file","text_content":" \n\t\n","search_text":"","content_hash":"d","is_favorite":false,"copy_count":1,"created_at":1,"updated_at":1,"last_used_at":1},)"
        R"({"id":5,"kind":"file","text_content":"\n  \n/x/shot.webp\n\n","search_text":"","content_hash":"e","is_favorite":false,"copy_count":1,"created_at":1,"updated_at":1,"last_used_at":1}])";
    write_text(file(), original);
    auto store = open();
    const std::vector<ItemRecord> items = store->records();
    // Entry 1 has the old kind "code" and becomes plain text. Entry 2 lists only pictures, with
    // the extension matched in either case. Entry 3 mixes in a .txt file, so it gets no file kind.
    // Entry 4 has only blank lines and so no path to judge. Entry 5 shows that blank lines around
    // a path are skipped.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].kind, "text");
    EXPECT_EQ(items[1].file_kind, "image");
    EXPECT_EQ(items[2].file_kind, std::nullopt);
    EXPECT_EQ(items[3].file_kind, std::nullopt);
    EXPECT_EQ(items[4].file_kind, "image");
    std::string expected;
    serialise_items(items, expected);
    EXPECT_EQ(read_text(file()), expected);  // rewritten during opening
}

TEST_F(HistoryStoreFile, CleanFileIsNotRewrittenAndUnknownKeysGoAtTheNextSave) {
    // An unknown key is no reason to rewrite the file on opening. It is not kept in the record
    // either, so the next save loses it.
    write_text(file(), stored(R"(,"later_version":[1,{"x":null}])"));
    auto store = open();
    EXPECT_EQ(read_text(file()), stored(R"(,"later_version":[1,{"x":null}])"));
    ASSERT_TRUE(store->save());
    EXPECT_EQ(read_text(file()).find("later_version"), std::string::npos);
}

TEST_F(HistoryStoreFile, UnparsableFileStartsEmptyAndIsMovedAsideBeforeTheFirstSave) {
    // The first 40 characters end right after the value of search_text, which leaves both the
    // object and the array open.
    const std::string damaged = stored("").substr(0, 40);
    write_text(file(), damaged);
    auto store = open();
    EXPECT_TRUE(store->records().empty());
    EXPECT_EQ(read_text(file()), damaged);  // untouched until something is saved
    EXPECT_FALSE(std::filesystem::exists(dir / "clipboard.json.bad"));

    ASSERT_TRUE(store->add_text("first capture", std::nullopt));
    EXPECT_EQ(read_text(dir / "clipboard.json.bad"), damaged);
    ASSERT_TRUE(store->add_text("second capture", std::nullopt));
    EXPECT_EQ(read_text(dir / "clipboard.json.bad"), damaged);  // moved once, not overwritten
    EXPECT_EQ(store->records().size(), 2u);

    // Later damaged files are numbered; no earlier copy is ever overwritten.
    for (const std::string_view copy : {"2", "3"}) {
        // An unclosed array that differs in each round, so each numbered copy can be matched to
        // its own damage.
        const std::string again = "[oops " + std::string(copy);
        write_text(file(), again);
        auto reopened = open();
        ASSERT_TRUE(reopened->add_text("again", std::nullopt));
        EXPECT_EQ(read_text(dir / ("clipboard.json.bad." + std::string(copy))), again);
    }
    EXPECT_EQ(read_text(dir / "clipboard.json.bad"), damaged);
}

TEST_F(HistoryStoreFile, ALinkedHistoryFileIsReplacedOrMovedAsideNeverItsTarget) {
    if (!testing::kSymbolicLinksWork) GTEST_SKIP() << "no symbolic links here";
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "readable target" : "damaged target");
        // The flag gives each round its own target, "elsewhere-1" and then "elsewhere-0".
        const std::filesystem::path elsewhere = dir / ("elsewhere-" + std::to_string(readable));
        const std::string content = readable ? stored("") : "[damaged";
        write_text(elsewhere, content);
        // Clears what the previous round left here, as a link cannot be created over an existing
        // file.
        std::filesystem::remove(file());
        std::filesystem::create_symlink(elsewhere, file());
        auto store = open();
        ASSERT_TRUE(store->add_text("a capture", std::nullopt));
        // Saving through the link would have changed this target, so equal content proves that
        // only the link was touched.
        EXPECT_EQ(read_text(elsewhere), content);
        // symlink_status looks at the entry itself and does not follow it; a plain status would
        // report a regular file even if the link were still there.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file())));
        if (!readable) {
            EXPECT_TRUE(std::filesystem::is_symlink(dir / "clipboard.json.bad"));
        }
    }
}

TEST_F(HistoryStoreFile, IdsStayUniqueAndWithinWhatThePageCanAddress) {
    // Takes the id as text so that it goes into the JSON exactly as written.
    const auto entry = [](std::string_view id, std::string_view hash) {
        return R"({"id":)" + std::string(id) +
               R"(,"kind":"text","search_text":"","content_hash":")" + std::string(hash) +
               R"(","is_favorite":false,"copy_count":1,"created_at":1,"updated_at":1,"last_used_at":1})";
    };
    // 9007199254740991 is 2^53 - 1, the largest integer a JavaScript number holds without doubt.
    // An id above it is renumbered, here to 1. With that limit itself in use, the next capture
    // cannot go one higher and takes the free id 2. Among duplicates the first keeps 4, and the
    // second gets 6 because 5 is taken, so the capture gets 7.
    const struct {
        std::string name, file;
        std::vector<std::int64_t> opened, after_capture;
    } cases[] = {
        {"largest id", "[" + entry("9223372036854775807", "a") + "]", {1}, {1, 2}},
        {"largest addressable id",
         "[" + entry("9007199254740991", "a") + "," + entry("1", "b") + "]",
         {9007199254740991, 1},
         {9007199254740991, 1, 2}},
        {"duplicates",
         "[" + entry("4", "a") + "," + entry("4", "b") + "," + entry("5", "c") + "]",
         {4, 6, 5},
         {4, 6, 5, 7}},
        {"negative kept", "[" + entry("-3", "a") + "]", {-3}, {-3, 1}},
    };
    for (const auto& c : cases) {
        write_text(file(), c.file);
        std::filesystem::remove(dir / "clipboard.ids");  // each case is another history
        auto store = open();
        const auto ids = [&] {
            std::vector<std::int64_t> found;
            for (const ItemRecord& item : store->records())
                found.push_back(item.id);
            return found;
        };
        EXPECT_EQ(ids(), c.opened) << c.name;
        ASSERT_TRUE(store->add_text("new " + c.name, std::nullopt));
        EXPECT_EQ(ids(), c.after_capture) << c.name;
        // The renumbering is on disk, so the page and the next start agree.
        auto reopened = open();
        // Only the count and the first id are compared; that is enough to see that the renumbered
        // history was the one saved.
        EXPECT_EQ(reopened->records().size(), c.after_capture.size()) << c.name;
        EXPECT_EQ(reopened->records().front().id, c.after_capture.front()) << c.name;
    }
}

TEST_F(HistoryStoreFile, FailedSaveLeavesTheOldFileAndKeepsTheChangeInMemory) {
    auto store = open();
    ASSERT_TRUE(store->add_text("kept on disk", std::nullopt));
    const std::string before = read_text(file());
    // The temporary file cannot be created: the save fails before the target is touched.
    std::filesystem::create_directory(dir / "clipboard.json.tmp");
    // The call reports an error although the text was added. The record stays in memory, and the
    // later save writes it without the text being added again.
    auto failed = store->add_text("only in memory", std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), testing::folder_in_the_way_text());
    EXPECT_EQ(read_text(file()), before);
    std::filesystem::remove(dir / "clipboard.json.tmp");
    ASSERT_TRUE(store->save());
    auto reopened = open();
    EXPECT_EQ(reopened->records().size(), 2u);
}

TEST_F(HistoryStoreFile, OverlappingSavesEndWithTheLatestSnapshot) {
    auto store = open();
    constexpr int kThreads = 4, kRounds = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < kRounds; ++i) {
                (void)store->add_text("t" + std::to_string(t) + "-" + std::to_string(i),
                                      std::nullopt);
                (void)store->flip_favorite(1);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::string expected;
    serialise_items(store->records(), expected);
    // Both sides must show the same state: a slower save that put an older snapshot on disk last
    // would leave the file behind the records.
    EXPECT_EQ(read_text(file()), expected);
    EXPECT_EQ(store->records().size(), std::size_t{kThreads * kRounds});
}

}  // namespace
}  // namespace nimbrel
