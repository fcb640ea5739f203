// Entries written back to the clipboard, and the paste that follows.
#include "clipboard/writer.h"

#include <gtest/gtest.h>

#include "clipboard/paste.h"
#include "memory/memory_clipboard.h"
#include "memory/memory_desktop.h"
#include "store/history_store.h"
#include "test_support.h"

namespace nimbrel {
namespace {

// Fills in only the kind and the two texts and leaves the other fields at their defaults. Views of
// pictures come from a real store instead, because they need a file.
ItemView view_of(std::string_view kind, std::optional<std::string> text,
                 std::optional<std::string> html = std::nullopt) {
    ItemView view;
    view.kind = kind;
    view.text_content = std::move(text);
    view.html_content = std::move(html);
    return view;
}

TEST(ClipboardWriter, TextKindsAndHtml) {
    MemoryClipboard clipboard;
    ASSERT_TRUE(write_item(clipboard, view_of("link", "https://x.y")));
    EXPECT_EQ(clipboard.content().text, "https://x.y");
    EXPECT_EQ(clipboard.content().html, std::nullopt);

    // The three writes share one clipboard, so each must also clear what the last one left. An
    // html entry without plain text still offers an empty text beside its HTML, and a text entry
    // without text writes an empty string.
    ASSERT_TRUE(write_item(clipboard, view_of("html", std::nullopt, "<i>x</i>")));
    EXPECT_EQ(clipboard.content().text, "");
    EXPECT_EQ(clipboard.content().html, "<i>x</i>");

    ASSERT_TRUE(write_item(clipboard, view_of("text", std::nullopt)));
    EXPECT_EQ(clipboard.content().text, "");
    EXPECT_EQ(clipboard.content().html, std::nullopt);  // the old formats are gone
}

TEST(ClipboardWriter, FileListsSkipBlankLines) {
    MemoryClipboard clipboard;
    // Lines end at the line feed, and a carriage return before it is removed. White space only
    // decides whether a line is blank: " /gone/b " keeps its outer spaces, since they may belong
    // to the name.
    ASSERT_TRUE(write_item(clipboard, view_of("file", "C:\\a.txt\r\n\n  \n /gone/b \n")));
    EXPECT_EQ(clipboard.content().files, (std::vector<std::string>{"C:\\a.txt", " /gone/b "}));

    const auto empty = write_item(clipboard, view_of("file", " \n"));
    EXPECT_EQ(empty.error(), "文件列表为空");
    EXPECT_EQ(write_item(clipboard, view_of("file", std::nullopt)).error(), "文件列表为空");
    EXPECT_EQ(clipboard.writes(), 1u);  // nothing was attempted for the empty lists
}

TEST(ClipboardWriter, PicturesComeFromTheirFile) {
    testing::TempDir dir;
    auto store = std::move(*open_store(dir.path()));
    // Twelve bytes are one row of three pixels with four bytes each, matching the 3 x 1 passed to
    // add_image().
    const std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(store->add_image(3, 1, pixels));
    const ItemView view = *store->find_view(1);

    MemoryClipboard clipboard;
    ASSERT_TRUE(write_item(clipboard, view));
    ASSERT_TRUE(clipboard.content().image);
    EXPECT_EQ(clipboard.content().image->width, 3u);
    EXPECT_EQ(clipboard.content().image->pixels, pixels);

    // A view without a path and a path without a file fail differently. The first gets the
    // writer's own message that the picture file is missing, the second the system's error from
    // opening it.
    ItemView pending = view;
    pending.image_path.reset();
    EXPECT_EQ(write_item(clipboard, pending).error(), "图片文件缺失");
    std::filesystem::remove(*view.image_path);
    EXPECT_EQ(write_item(clipboard, view).error(), "No such file or directory");
}

TEST(ClipboardWriter, ClipboardErrorsArePassedOn) {
    MemoryClipboard clipboard;
    clipboard.fail_next_write("无法打开剪贴板：Access denied");
    EXPECT_EQ(write_item(clipboard, view_of("text", "x")).error(), "无法打开剪贴板：Access denied");
}

// The one desktop serves as both the window side and the keyboard side of the paste. The pause
// function only notes the length and returns at once, so no real time passes. A previous window of
// 0 means there is none.
struct PasteRun {
    MemoryDesktop desktop;
    std::atomic<WindowHandle> previous{0};
    std::vector<std::chrono::milliseconds> pauses;
    std::expected<void, std::string> run() {
        return paste_into_previous_window(
            desktop, desktop, previous,
            [this](std::chrono::milliseconds d) { pauses.push_back(d); });
    }
};

TEST(PasteSimulation, HidesReturnsToThePreviousWindowWaitsAndTypes) {
    PasteRun paste;
    paste.desktop.set_window_state({.visible = true, .focused = true});
    paste.previous = 77;
    ASSERT_TRUE(paste.run());
    // The program's window must go and the earlier one become active before the keys are sent, or
    // Ctrl+V would land in the wrong place.
    EXPECT_EQ(paste.desktop.operations(),
              (std::vector<std::string>{"hide", "activate 77", "ctrl+v"}));
    EXPECT_EQ(paste.pauses,
              (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(180)}));
    EXPECT_FALSE(paste.desktop.window_state().visible);
}

TEST(PasteSimulation, WithoutAPreviousWindowOnlyTypes) {
    PasteRun paste;
    // The hide is attempted and listed although it fails, and the keys still follow. With the
    // handle left at 0, no activate step appears.
    paste.desktop.fail_window_operations(true);  // a failed hide changes nothing
    ASSERT_TRUE(paste.run());
    EXPECT_EQ(paste.desktop.operations(), (std::vector<std::string>{"hide", "ctrl+v"}));
}

TEST(PasteSimulation, RefusedKeystrokesAreReported) {
    // Pressing and releasing both keys makes four events. Three accepted out of four is as much a
    // failure as none, and the message gives the number that got through.
    for (const std::uint32_t accepted : {0u, 3u}) {
        PasteRun paste;
        paste.desktop.set_accepted_events(accepted);
        EXPECT_EQ(paste.run().error(), "SendInput 仅注入 " + std::to_string(accepted) +
                                           "/4 个事件（目标窗口可能拒绝模拟输入）");
    }
}

}  // namespace
}  // namespace nimbrel
