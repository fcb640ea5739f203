// The back end as one piece on the in-memory platform: commands, the watcher and the hotkey
// thread working at the same time on one shared state.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <thread>

#include "clipboard/watcher.h"
#include "commands/command_interface.h"
#include "hotkeys/hotkey_thread.h"
#include "memory/memory_hotkeys.h"
#include "memory_world.h"
#include "shell/hotkey_actions.h"
#include "shell/main_window.h"
#include "store/store_file.h"

namespace nimbrel {
namespace {

using namespace std::chrono_literals;

// Runs the hotkey thread beside the test body. The base class is built first and destroyed last,
// so what the thread uses from it outlasts the thread as long as the destructor joins it.
class BackEnd : public ::testing::Test, public testing::MemoryWorld {
  protected:
    BackEnd() {
        create_state();
        // Started in the constructor body, after create_state() and once the members exist,
        // because the thread uses registrar, app and requests. The callback that takes a duration
        // is empty, so a pause requested through it costs no time.
        hotkey_thread = std::thread([this] {
            HotkeyThread(registrar, hotkey_actions(app, [](std::chrono::milliseconds) {}),
                         HotkeySpec{{"alt"}, "v"}, HotkeySpec{{"alt"}, "1"}, requests)
                .run();
        });
        wait_until_ready(*requests, 20s);
    }
    ~BackEnd() override { stop_hotkeys(); }

    // Lets the hotkey thread finish what was delivered to it, then ends it.
    void stop_hotkeys() {
        // Makes a second call harmless: a test may stop the thread itself, and the destructor then
        // calls this again.
        if (!hotkey_thread.joinable()) return;
        registrar.close();
        hotkey_thread.join();
    }

    MemoryHotkeyRegistrar registrar{std::make_shared<MemoryHotkeys>()};
    CommandInterface commands{app};
    std::thread hotkey_thread;
};

TEST_F(BackEnd, SetShortcutRegistersThenSaves) {
    ASSERT_TRUE(commands.call("set_shortcut", R"({"modifiers":["Ctrl","SHIFT"],"key":"K"})"));
    const Settings saved = settings->snapshot();
    EXPECT_EQ(saved.shortcut_modifiers, (std::vector<std::string>{"ctrl", "shift"}));
    EXPECT_EQ(saved.shortcut_key, "k");
    // Read without waiting, so set_shortcut must not return before the new registration is in
    // place.
    EXPECT_EQ(registrar.registered().at(kMainHotkeyId),
              (HotkeyRegistration{kModNoRepeat | kModControl | kModShift, 'K'}));
    EXPECT_EQ(nlohmann::json::parse(*commands.call("get_settings"))["shortcutKey"], "k");

    EXPECT_EQ(commands.call("set_shortcut", R"({"modifiers":[],"key":"v"})").error(),
              "至少需要一个修饰键（Ctrl/Alt/Shift/Win）");
    // The quick paste cannot take the main hotkey's combination; both stay as they were.
    EXPECT_EQ(
        commands.call("set_pin_shortcut", R"({"modifiers":["ctrl","shift"],"key":"k"})").error(),
        "注册失败（可能被其它程序占用）：" + std::string(MemoryHotkeys::kAlreadyRegistered));
    EXPECT_EQ(settings->snapshot().pin_key, "1");
    // Byte for byte the settings in memory: the accepted change was written and the refused one
    // left no trace.
    EXPECT_EQ(testing::read_text(dir / "data" / "settings.json"),
              serialise_settings(settings->snapshot()));
}

// Seven threads run together: the hotkey thread, the watcher, the copying program, the key presses
// and three pages. A deadlock shows as a join that does not return, since the joins have no time
// limit.
TEST_F(BackEnd, EverythingAtOnceWithoutDeadlock) {
    std::atomic<bool> running{true};
    std::thread watcher([&] {
        ClipboardWatcher cycle(clipboard, memory, *store, tell_page(desktop));
        while (running)
            cycle.run_cycle();
    });
    std::thread other_program([&] {
        for (int i = 0; running; ++i) {
            MemoryClipboard::Content content;
            // Fifty texts in rotation: copy 50 brings "copied 0" again, so the history has to cope
            // with repeats.
            content.text = "copied " + std::to_string(i % 50);
            clipboard.put_from_other_program(std::move(content));
            std::this_thread::sleep_for(1ms);
        }
    });
    std::thread presses([&] {
        while (running) {
            (void)registrar.press(kMainHotkeyId);
            (void)registrar.press(kPasteHotkeyId);
            std::this_thread::sleep_for(1ms);
        }
    });
    std::vector<std::thread> pages;
    for (int t = 0; t < 3; ++t) {
        pages.emplace_back([&, t] {
            // Results are dropped because an id may not exist yet when it is asked for. Page 0
            // sets the main hotkey to alt+v while pages 1 and 2 both set the other one to alt+2,
            // so the two hotkeys ask for different combinations.
            for (int i = 0; i < 40; ++i) {
                (void)commands.call("list_items", R"({"query":"copied"})");
                (void)commands.call("get_counts");
                (void)commands.call("copy_item", R"({"id":1})");
                (void)commands.call("set_pinned", R"({"id":2})");
                (void)commands.call("toggle_favorite", R"({"id":3})");
                (void)commands.call(t == 0 ? "set_shortcut" : "set_pin_shortcut",
                                    t == 0 ? R"({"modifiers":["alt"],"key":"v"})"
                                           : R"({"modifiers":["alt"],"key":"2"})");
            }
        });
    }
    // The pages end by themselves after 40 rounds, while the other loops need running to be false
    // first. Waiting for the pages before clearing it keeps the load on for their whole run.
    for (auto& page : pages)
        page.join();
    running = false;
    watcher.join();
    other_program.join();
    presses.join();
    // A delivered press may still change the state, so the hotkey thread ends before memory and
    // files are compared.
    stop_hotkeys();

    // Every change reached the file, and the history holds each text once.
    const std::vector<ItemRecord> items = store->records();
    std::string expected;
    serialise_items(items, expected);
    EXPECT_EQ(testing::read_text(dir / "data" / "clipboard.json"), expected);
    // insert() gives false in .second for a hash already seen, which would mean one text stored
    // twice.
    std::set<std::string> hashes;
    for (const ItemRecord& item : items)
        EXPECT_TRUE(hashes.insert(item.content_hash).second);
    // With no items the loop above would pass without checking anything.
    EXPECT_FALSE(items.empty());
    EXPECT_EQ(testing::read_text(dir / "data" / "settings.json"),
              serialise_settings(settings->snapshot()));
}

}  // namespace
}  // namespace nimbrel
