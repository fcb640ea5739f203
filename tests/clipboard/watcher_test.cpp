// The clipboard watcher on the in-memory clipboard, one cycle at a time.
#include "clipboard/watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "common/input_limits.h"
#include "memory/memory_clipboard.h"
#include "memory/memory_desktop.h"
#include "shell/main_window.h"
#include "store/classify.h"
#include "system_texts.h"
#include "test_support.h"

namespace nimbrel {
namespace {

using Content = MemoryClipboard::Content;
using Events = std::vector<std::pair<std::string, std::string>>;

Content text(std::string value) {
    Content content;
    content.text = std::move(value);
    return content;
}

Content files(std::vector<std::string> paths) {
    Content content;
    content.files = std::move(paths);
    return content;
}

// Sixteen bytes are 2 x 2 pixels of four bytes each, so the buffer fits the stated size. Two
// different shades give two different pictures, and the same shade gives the same one again.
RgbaImage picture(std::uint8_t shade) {
    return RgbaImage{2, 2, std::vector<std::uint8_t>(16, shade)};
}

Content image(std::uint8_t shade) {
    Content content;
    content.image = picture(shade);
    return content;
}

// Builds the event expected for one capture: changed("link") is the name nimbrel:changed with the
// body {"kind":"link"}. The kind is pasted in without JSON escaping, so it must be a plain word.
std::pair<std::string, std::string> changed(std::string_view kind) {
    return {"nimbrel:changed", "{\"kind\":\"" + std::string(kind) + "\"}"};
}

class Watcher : public ::testing::Test {
  protected:
    explicit Watcher(bool change_counter = true) : clipboard(change_counter) {}

    // A fresh watcher over the clipboard as it is now, primed like at start-up.
    void start() {
        // Priming comes before the first cycle, so what lies on the clipboard now can count as
        // already known. A test that needs old content puts it there before start(), and one that
        // needs new content puts it there afterwards.
        prime(clipboard, memory);
        watcher.emplace(clipboard, memory, *store, tell_page(desktop));
    }
    // One put and exactly one cycle, so a call stands for a single look at the clipboard. start()
    // must have run first, because the optional watcher is empty until then.
    void copy(Content content) {
        clipboard.put_from_other_program(std::move(content));
        watcher->run_cycle();
    }
    // Writes each entry as kind:text in the store's own order. An entry without text shows a dash,
    // so a picture reads "image:-".
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const ItemRecord& item : store->records()) {
            out.push_back(item.kind + ":" + item.text_content.value_or("-"));
        }
        return out;
    }

    // The order of these members matters. The store is built from the folder's path and the
    // clock's function, so both stand above it, and the watcher stands last so that it is
    // destroyed before the clipboard, memory and store it was given.
    testing::TempDir dir;
    testing::FakeClock clock;
    std::unique_ptr<HistoryStore> store = std::move(*open_store(dir.path(), clock.function()));
    MemoryClipboard clipboard;
    MemoryDesktop desktop;
    WatcherMemory memory;
    std::optional<ClipboardWatcher> watcher;
};

// The fixture's clipboard behind an owner that takes its time over a picture (a spreadsheet
// drawing a large range): `while_drawing` runs inside every picture read.
class SlowPictureOwner final : public ClipboardAccess {
  public:
    explicit SlowPictureOwner(MemoryClipboard& inner) : inner_(inner) {}
    std::function<void()> while_drawing;

    Read<std::string> read_text() override { return inner_.read_text(); }
    Read<RgbaImage> read_image() override {
        // The hook runs before the inner read, which puts its work in the middle of a watcher
        // cycle. With no hook set, the read goes straight through.
        if (while_drawing) while_drawing();
        return inner_.read_image();
    }
    Read<std::string> read_html_fragment() override { return inner_.read_html_fragment(); }
    Read<std::vector<std::string>> read_file_list() override { return inner_.read_file_list(); }
    std::expected<void, std::string> write_text(std::string_view text) override {
        return inner_.write_text(text);
    }
    std::expected<void, std::string> write_html(std::string_view text,
                                                std::string_view html) override {
        return inner_.write_html(text, html);
    }
    std::expected<void, std::string> write_image(const RgbaImage& image) override {
        return inner_.write_image(image);
    }
    std::expected<void, std::string> write_file_list(std::span<const std::string> paths) override {
        return inner_.write_file_list(paths);
    }
    std::optional<std::uint64_t> change_count() override { return inner_.change_count(); }
    std::expected<bool, std::string> is_marked_sensitive() override {
        return inner_.is_marked_sensitive();
    }

  private:
    MemoryClipboard& inner_;
};

// The picture read waits for a second thread that writes to the shared memory. If the watcher held
// the memory's lock during that read, each side would wait for the other, and the flag would still
// be false at the deadline.
TEST_F(Watcher, ASlowOwnerNeverHoldsUpTheProgramsOwnWriteAndTheLookItSpansCountsForNothing) {
    start();
    SlowPictureOwner slow(clipboard);
    ClipboardWatcher slow_watcher(slow, memory, *store, tell_page(desktop));
    // Put directly instead of through copy(), so the fixture's own watcher does not look at the
    // picture before the slow one does.
    clipboard.put_from_other_program(image(7));
    // The program writes an entry of its own while the owner is still drawing.
    std::atomic<bool> remembered = false;
    std::thread writer;
    slow.while_drawing = [&] {
        writer = std::thread([&] {
            memory.remember_own_write("text", hash_content("mine"));
            remembered = true;
        });
        // The deadline turns a blocked write into a failed expectation instead of a hang. The join
        // waits until the cycle is over, because joining inside the hook would block for good in
        // that very case.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!remembered && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(remembered) << "the program's own write waited for the owner";
    };
    // The memory changed while the picture was being read, so the cycle reports no capture and
    // stores nothing. The hash the other thread left must also survive, as the check on the text
    // slot shows.
    EXPECT_FALSE(slow_watcher.run_cycle());
    writer.join();
    EXPECT_TRUE(store->records().empty());
    EXPECT_EQ(memory.snapshot().last_text_hash, hash_content("mine"));

    // The next look starts afresh and takes the picture.
    slow.while_drawing = {};
    // Nothing touches the memory during this look, so the picture still on the clipboard is taken.
    // It leaves the text slot alone, which goes on holding the hash of "mine".
    EXPECT_TRUE(slow_watcher.run_cycle());
    EXPECT_EQ(texts(), (std::vector<std::string>{"image:-"}));
    EXPECT_EQ(memory.snapshot().last_text_hash, hash_content("mine"));
}

TEST_F(Watcher, NewTextIsCapturedOnceWithItsKind) {
    start();
    copy(text("hello"));
    copy(text("hello"));
    copy(text("https://example.com"));
    Content rich = text("bold");
    rich.html = "<b>bold</b>";
    copy(rich);
    // HTML that is present but empty counts as no HTML, so the entry gets the kind text and not
    // html. Five copies give four entries and four events, because the second "hello" matches the
    // remembered hash.
    Content empty_html = text("plain");
    empty_html.html = "";
    copy(empty_html);
    EXPECT_EQ(texts(), (std::vector<std::string>{"text:hello", "link:https://example.com",
                                                 "html:bold", "text:plain"}));
    EXPECT_EQ(store->records()[2].html_content, "<b>bold</b>");
    EXPECT_EQ(desktop.events(),
              (Events{changed("text"), changed("link"), changed("html"), changed("text")}));
}

TEST_F(Watcher, BlankTextGivesWayToFiles) {
    start();
    // Text of white space alone does not count as text, so the file list is used. The empty path
    // is dropped and the others are joined by line feeds, which is why the next copy, without that
    // gap, is the same content.
    Content both = files({"/a/x.txt", "", "/a/y.txt"});
    both.text = " \t\n";
    copy(both);
    EXPECT_EQ(texts(), (std::vector<std::string>{"file:/a/x.txt\n/a/y.txt"}));
    copy(files({"/a/x.txt", "/a/y.txt"}));  // same files, same order
    copy(files({"/a/y.txt", "/a/x.txt"}));  // another order is new
    EXPECT_EQ(store->records().size(), 2u);
    EXPECT_EQ(desktop.events(), (Events{changed("file"), changed("file")}));
}

TEST_F(Watcher, ImageWinsOverTextWhichIsOnlyRemembered) {
    start();
    Content both = image(7);
    both.text = "caption";
    copy(both);
    // The caption made no entry when it came with the picture, but its hash went into the text
    // slot. Copied alone, it therefore looks like text already seen.
    copy(text("caption"));
    EXPECT_EQ(texts(), (std::vector<std::string>{"image:-"}));
    EXPECT_EQ(desktop.events(), (Events{changed("image")}));
}

TEST_F(Watcher, SlotsChangeOnlyWithTheirOwnKind) {
    start();
    copy(text("A"));
    copy(image(1));
    copy(text("A"));  // the text slot still holds A
    EXPECT_EQ(texts(), (std::vector<std::string>{"text:A", "image:-"}));
}

TEST_F(Watcher, PrimingRemembersOneThingTextFirst) {
    Content at_start = image(3);
    at_start.text = "already there";
    clipboard.put_from_other_program(at_start);
    start();
    EXPECT_EQ(memory.snapshot().last_text_hash, hash_content("already there"));
    EXPECT_EQ(memory.snapshot().last_image_hash, std::nullopt);
    // Priming stopped at the text and left the picture slot empty. This cycle finds the text's
    // hash known and the picture's unknown, so only the picture becomes an entry.
    watcher->run_cycle();  // the picture that came with the text is new
    EXPECT_EQ(texts(), (std::vector<std::string>{"image:-"}));
}

TEST_F(Watcher, TextPresentAtStartIsNotCaptured) {
    clipboard.put_from_other_program(text("old"));
    start();
    watcher->run_cycle();
    EXPECT_TRUE(texts().empty());
    EXPECT_TRUE(desktop.events().empty());
}

TEST_F(Watcher, OwnWritesPassUnrecorded) {
    start();
    copy(text("from history"));
    const ItemView view = *store->find_view(1);
    memory.remember_own_write(view.kind, view.content_hash);
    copy(text("something else"));
    // "something else" has taken over the text slot since the first call, so the hash must be
    // remembered again. It is done before the write, so that no cycle can meet the text while its
    // hash is still unknown.
    memory.remember_own_write("text", view.content_hash);
    ASSERT_TRUE(clipboard.write_text("from history"));
    watcher->run_cycle();
    EXPECT_EQ(store->records().size(), 2u);
    // The program's own write neither adds an entry nor counts as another copy of the old one, so
    // the count stays at 1. The two events belong to the two copies from outside.
    EXPECT_EQ(store->records()[0].copy_count, 1);
    EXPECT_EQ(desktop.events().size(), 2u);
}

TEST_F(Watcher, BusyClipboardCapturesNothingUntilItIsFree) {
    start();
    clipboard.set_busy(true);
    copy(text("waiting"));
    watcher->run_cycle();
    EXPECT_TRUE(texts().empty());
    clipboard.set_busy(false);  // same content, same change count
    // A failed read must not mark the change count as seen. If it did, this cycle would find the
    // count unchanged, skip the reads and lose the text.
    watcher->run_cycle();
    EXPECT_EQ(texts(), (std::vector<std::string>{"text:waiting"}));
}

TEST_F(Watcher, ACaptureWhoseSaveFailsIsListedSaidAndSavedByALaterSave) {
    start();
    std::vector<std::optional<std::string>> told;
    store->on_save_state(
        [&told](const std::optional<std::string>& error) { told.push_back(error); });
    // A folder now has the name the save needs for its temporary file, so saving fails until the
    // folder is removed.
    std::filesystem::create_directory(dir / "clipboard.json.tmp");  // saves fail
    copy(text("kept in memory"));
    // Listed and announced: the page shows it, and that the history is not saved.
    EXPECT_EQ(desktop.events(), (Events{changed("text")}));
    EXPECT_EQ(store->unsaved_reason(), testing::folder_in_the_way_text());
    copy(text("also in memory"));
    EXPECT_EQ(told.size(), 1u);  // said once, not for each capture
    std::filesystem::remove(dir / "clipboard.json.tmp");
    // The folder is gone, but a repeated text starts no save, so the unsaved state lasts until
    // "next" is captured. That save writes the whole list, and the reopened store finds all three
    // entries.
    copy(text("also in memory"));  // the same content again: no new capture
    copy(text("next"));
    EXPECT_EQ(desktop.events().size(), 3u);
    EXPECT_EQ(store->unsaved_reason(), std::nullopt);
    EXPECT_EQ(told, (std::vector<std::optional<std::string>>{testing::folder_in_the_way_text(),
                                                             std::nullopt}));
    auto reopened = open_store(dir.path(), clock.function());
    ASSERT_TRUE(reopened);
    EXPECT_EQ((*reopened)->records().size(), 3u);
}

TEST_F(Watcher, SensitiveContentIsNeverCapturedOrRemembered) {
    start();
    Content secret = text("hunter2");
    secret.sensitive = true;
    copy(secret);
    EXPECT_TRUE(texts().empty());
    // Not even a hash of marked content may stay in memory, so the slots still equal a default
    // set. Priming keeps to the same rule, as the fresh memory below shows.
    EXPECT_EQ(memory.snapshot(), WatcherMemory::Slots{});
    Content secret_image = image(9);
    secret_image.sensitive = true;
    clipboard.put_from_other_program(secret_image);
    WatcherMemory fresh;
    prime(clipboard, fresh);
    EXPECT_EQ(fresh.snapshot(), WatcherMemory::Slots{});
}

TEST_F(Watcher, AnOwnerChangeDuringTheReadsDropsTheCycle) {
    start();
    copy(text("before"));
    // Each time the first read already reaches a new owner, after the old one said "not
    // marked". Neither owner's content is taken from that cycle; the next looks again.
    Content secret = text("hunter2");
    secret.sensitive = true;
    // The swap happens inside the cycle that copy() runs: the mark is checked on "unmarked 1", and
    // the read then gets the secret. The slot keeps the hash of "before", so neither text was
    // remembered, and the following cycle sees the mark.
    clipboard.replace_on_next_read(secret);
    copy(text("unmarked 1"));
    EXPECT_EQ(memory.snapshot().last_text_hash, hash_content("before"));
    watcher->run_cycle();
    EXPECT_EQ(texts(), (std::vector<std::string>{"text:before"}));

    clipboard.replace_on_next_read(text("arrived during the read"));
    copy(text("unmarked 2"));
    EXPECT_EQ(texts(), (std::vector<std::string>{"text:before"}));
    watcher->run_cycle();
    EXPECT_EQ(texts(), (std::vector<std::string>{"text:before", "text:arrived during the read"}));
}

TEST_F(Watcher, TextsBeyondTheCapAreNotRecorded) {
    start();
    // One byte over the cap is enough to drop a text. Oversized HTML is dropped by itself: the
    // small text next to it is kept, and its kind becomes text.
    copy(text(std::string(kMaxTextBytes + 1, 'x')));
    Content with_huge_html = text("small text");
    with_huge_html.html = std::string(kMaxTextBytes + 1, '<');
    copy(with_huge_html);
    EXPECT_EQ(texts(), (std::vector<std::string>{"text:small text"}));
    EXPECT_FALSE(store->records()[0].html_content.has_value());
}

TEST_F(Watcher, UnchangedCounterSkipsTheReads) {
    start();
    copy(image(5));
    // Taken after the picture was captured, so five more cycles with an unchanged counter must
    // leave the number as it is.
    const std::uint64_t reads = clipboard.reads();
    for (int i = 0; i < 5; ++i)
        watcher->run_cycle();
    EXPECT_EQ(clipboard.reads(), reads);
    copy(text("new"));  // the counter moved
    EXPECT_GT(clipboard.reads(), reads);
    EXPECT_EQ(texts(), (std::vector<std::string>{"image:-", "text:new"}));
}

class WatcherWithoutCounter : public Watcher {
  protected:
    WatcherWithoutCounter() : Watcher(false) {}
};

// Without a counter no cycle can tell in advance that nothing moved, so each one reads. Only the
// remembered hash then keeps the same picture from being captured again, hence the single event.
TEST_F(WatcherWithoutCounter, ReadsEveryCycleAndStillCapturesOnce) {
    start();
    copy(image(5));
    const std::uint64_t reads = clipboard.reads();
    watcher->run_cycle();
    watcher->run_cycle();
    EXPECT_GT(clipboard.reads(), reads);
    EXPECT_EQ(desktop.events(), (Events{changed("image")}));
}

}  // namespace
}  // namespace nimbrel
