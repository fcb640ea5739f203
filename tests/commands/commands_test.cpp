// The command interface on the in-memory platform, with a real store and settings file.
#include "commands/command_interface.h"

#include <gtest/gtest.h>

#include <tuple>

#include <nlohmann/json.hpp>

#include "clipboard/watcher.h"
#include "memory_world.h"
#include "shell/main_window.h"
#include "system_texts.h"

namespace nimbrel {
namespace {

using nlohmann::json;

// The world is a base class, so its clock, store, clipboard and system can be used by name, and
// they exist before the command interface below is built.
class Commands : public ::testing::Test, public testing::MemoryWorld {
  protected:
    CommandResult call(std::string_view name, std::string_view args = "{}") {
        return commands.call(name, args);
    }
    // A failed call is reported and gives JSON null, so the test goes on. A command with nothing
    // to say also answers null, which is why many checks compare with json().
    json value(std::string_view name, std::string_view args = "{}") {
        auto result = call(name, args);
        EXPECT_TRUE(result) << name << ": " << (result ? "" : result.error());
        return result ? json::parse(*result) : json();
    }
    std::string error(std::string_view name, std::string_view args = "{}") {
        auto result = call(name, args);
        EXPECT_FALSE(result) << name << " answered " << (result ? *result : "");
        return result ? "" : result.error();
    }
    // The clock moves on before each entry, so no two captures share a time. The assertion leaves
    // only this helper, and the calling test goes on.
    void capture(std::string text) {
        clock.tick();
        ASSERT_TRUE(store->add_text(text, std::nullopt));
    }

    // The comma runs create_state() first and then passes app on. The order must stay, since the
    // interface is built from what that call sets up.
    CommandInterface commands{(create_state(), app)};
};

TEST_F(Commands, TableAndCallingConvention) {
    EXPECT_EQ(CommandInterface::command_names(),
              (std::vector<std::string_view>{
                  "list_items",   "copy_item",     "paste_item",        "toggle_favorite",
                  "delete_item",  "clear_history", "get_counts",        "get_notices",
                  "get_settings", "set_shortcut",  "set_pin_shortcut",  "set_pinned",
                  "set_language", "get_hotkeys",   "get_autostart",     "set_autostart",
                  "set_look",     "set_zoom",      "open_url",          "fetch_url",
                  "restart_app",  "update_from",   "install_update_b64"}));
    EXPECT_EQ(error("no_such_command"), "未知命令：no_such_command");
    // An array is valid JSON and "{oops" is not, yet both get the same answer, because only an
    // object can carry named arguments. An empty string counts as an object without members.
    EXPECT_EQ(error("get_counts", "[1]"), "命令参数必须是 JSON 对象");
    EXPECT_EQ(error("get_counts", "{oops"), "命令参数必须是 JSON 对象");
    EXPECT_EQ(value("get_counts", ""), value("get_counts"));  // no arguments at all
    EXPECT_EQ(error("copy_item"), "缺少参数：id");
    EXPECT_EQ(error("copy_item", R"({"id":null})"), "缺少参数：id");
    // The last number is one more than the largest signed 64-bit value. It must be refused like a
    // string or a fraction and not wrap round to a negative id.
    for (const auto* bad : {R"({"id":"1"})", R"({"id":1.5})", R"({"id":9223372036854775808})"}) {
        EXPECT_EQ(error("copy_item", bad), "参数类型错误：id 应为整数") << bad;
    }
    EXPECT_EQ(error("list_items", R"({"filter":3})"), "参数类型错误：filter 应为字符串");
}

TEST_F(Commands, ListAndCount) {
    EXPECT_EQ(value("get_counts"),
              json::parse(R"({"all":0,"text":0,"code":0,"image":0,"link":0,"file":0,"fav":0})"));
    for (int i = 0; i < 3; ++i)
        capture("entry " + std::to_string(i));
    capture("https://example.com");
    const json all = value("list_items");
    // These are the values used when an argument is left out, and a null counts as left out too.
    // The link was captured last and stands first in the answer.
    EXPECT_EQ(all, value("list_items", R"({"filter":"all","query":"","limit":500})"));
    EXPECT_EQ(all, value("list_items", R"({"filter":null,"query":null,"limit":null})"));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0]["textContent"], "https://example.com");
    EXPECT_EQ(all[0].size(), 14u);
    EXPECT_EQ(value("list_items", R"({"filter":"link"})").size(), 1u);
    // The search ignores case, so "ENTRY 1" finds "entry 1". That was the second capture, which
    // gives it id 2.
    EXPECT_EQ(value("list_items", R"({"query":"ENTRY 1"})")[0]["id"], 2);
    EXPECT_EQ(value("list_items", R"({"limit":2})").size(), 2u);
    EXPECT_EQ(value("get_counts")["text"], 3);
    // The raw text is compared because json objects are equal whatever the order of their keys,
    // and here the order counts.
    EXPECT_EQ(*call("get_counts"),
              R"({"all":4,"text":3,"code":0,"image":0,"link":1,"file":0,"fav":0})");
}

TEST_F(Commands, CopyMarksUsedWritesAndIsNotCapturedAgain) {
    capture("copy me");
    capture("other");
    // An unknown id fails before the clipboard is touched, so the write count stays at 0.
    EXPECT_EQ(error("copy_item", R"({"id":9})"), "条目 9 不存在");
    EXPECT_EQ(clipboard.writes(), 0u);

    const std::int64_t now = clock.tick();
    EXPECT_EQ(value("copy_item", R"({"id":1})"), json());
    EXPECT_EQ(clipboard.content().text, "copy me");
    const ItemRecord used = store->records()[0];
    EXPECT_EQ(used.copy_count, 2);
    EXPECT_EQ(used.updated_at, now);
    EXPECT_EQ(used.last_used_at, now);

    // This watcher was never primed, but it shares the memory with the command. It can pass over
    // "copy me" only because copy_item left the hash there.
    ClipboardWatcher watcher(clipboard, memory, *store, tell_page(desktop));
    watcher.run_cycle();
    EXPECT_EQ(store->records().size(), 2u);
    EXPECT_TRUE(desktop.events().empty());
}

TEST_F(Commands, AFileEntryCopiedBackStaysAFileEntry) {
    // The write offers the paths as text as well; that text is the program's own too.
    const std::vector<std::string> paths{"/home/u/a.txt", "/home/u/b.txt"};
    ASSERT_TRUE(store->add_file_list(paths));
    EXPECT_EQ(value("copy_item", R"({"id":1})"), json());
    EXPECT_EQ(clipboard.content().text, "/home/u/a.txt\n/home/u/b.txt");

    ClipboardWatcher watcher(clipboard, memory, *store, tell_page(desktop));
    // The watcher prefers text that is not blank to files. If only the file list had been
    // remembered, the joined paths would now come back as a second entry of kind text.
    watcher.run_cycle();
    ASSERT_EQ(store->records().size(), 1u);
    EXPECT_EQ(store->records()[0].kind, "file");
    EXPECT_EQ(store->records()[0].copy_count, 2);  // the copy itself, nothing more
    EXPECT_TRUE(desktop.events().empty());
}

TEST_F(Commands, PasteTypesOnlyAfterASuccessfulWrite) {
    capture("paste me");
    state.previous_foreground = 5;
    clipboard.fail_next_write("剪贴板写入失败");
    EXPECT_EQ(error("paste_item", R"({"id":1})"), "剪贴板写入失败");
    // After a failed write not even the window is asked about, so the old clipboard content cannot
    // be pasted by mistake.
    EXPECT_TRUE(desktop.operations().empty());

    EXPECT_EQ(value("paste_item", R"({"id":1})"), json());
    // Whether the window is visible is asked before hiding it, since afterwards the answer would
    // be lost. It decides whether a failed paste brings the window back.
    EXPECT_EQ(desktop.operations(),
              (std::vector<std::string>{"is_visible", "hide", "activate 5", "ctrl+v"}));
    desktop.set_accepted_events(0);
    EXPECT_EQ(error("paste_item", R"({"id":1})"),
              "SendInput 仅注入 0/4 个事件（目标窗口可能拒绝模拟输入）");
    EXPECT_FALSE(desktop.window_state().visible);  // asked from a script: no window

    // Asked from the window, a paste that could not arrive brings the window back to say so.
    desktop.set_window_state({.visible = true, .focused = true});
    EXPECT_FALSE(call("paste_item", R"({"id":1})"));
    EXPECT_TRUE(desktop.window_state().visible);
    EXPECT_EQ(desktop.events().back().first, "nimbrel:shown");
}

TEST_F(Commands, FavouriteDeleteAndClear) {
    capture("a");
    capture("b");
    capture("c");
    EXPECT_EQ(value("toggle_favorite", R"({"id":2})"), true);
    EXPECT_EQ(value("toggle_favorite", R"({"id":2})"), false);
    EXPECT_EQ(value("toggle_favorite", R"({"id":2})"), true);
    EXPECT_EQ(error("toggle_favorite", R"({"id":7})"), "条目 7 不存在");
    // Deleting an entry that is not there is no error, while toggling one is, because toggling has
    // to answer with the new state.
    EXPECT_EQ(value("delete_item", R"({"id":77})"), json());
    EXPECT_EQ(value("delete_item", R"({"id":3})"), json());
    // Clearing keeps favourites even when the filter names them, so nothing is removed here. The
    // next call removes "a" alone, as "c" is already deleted and "b" is starred.
    EXPECT_EQ(value("clear_history", R"({"filter":"fav"})"), 0);
    EXPECT_EQ(value("clear_history"), 1);  // the favourite survives
    EXPECT_EQ(value("get_counts")["all"], 1);

    std::filesystem::create_directory(dir / "data" / "clipboard.json.tmp");  // saves fail
    // A deletion that cannot be saved is answered with the reason, so the caller does not take it
    // for done on disk.
    EXPECT_EQ(error("delete_item", R"({"id":2})"), testing::folder_in_the_way_text());
}

TEST_F(Commands, NoticesSayWhatTheUserMustKnowOfTheFiles) {
    EXPECT_EQ(value("get_notices"), json::array());
    capture("kept");
    std::filesystem::create_directory(dir / "data" / "clipboard.json.tmp");  // saves fail
    EXPECT_FALSE(store->save());
    const json notices = value("get_notices");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0]["code"], "unsaved");
    EXPECT_EQ(notices[0]["file"], (dir / "data" / "clipboard.json").string());
    EXPECT_EQ(notices[0]["detail"], testing::folder_in_the_way_text());
    std::filesystem::remove(dir / "data" / "clipboard.json.tmp");
    // Removing the folder does not clear the notice by itself. It goes with the next save that
    // succeeds.
    ASSERT_TRUE(store->save());
    EXPECT_EQ(value("get_notices"), json::array());
}

TEST_F(Commands, StartAtLoginIsTheSystemsToSayAndToChange) {
    EXPECT_EQ(value("get_autostart"), false);
    EXPECT_EQ(value("set_autostart", R"({"enabled":true})"), json());
    EXPECT_EQ(value("get_autostart"), true);
    EXPECT_EQ(error("set_autostart", R"({"enabled":"yes"})"), "参数类型错误：enabled 应为布尔值");
    EXPECT_EQ(error("set_autostart"), "缺少参数：enabled");
    // The two refused calls must not have changed anything, so the value is still the one set
    // before them.
    EXPECT_EQ(value("get_autostart"), true);
}

TEST_F(Commands, ThePinGoesWithItsEntry) {
    for (const std::string_view how : {"delete", "clear"}) {
        capture("pinned " + std::string(how));
        const std::int64_t id = store->records().back().id;
        capture("other " + std::string(how));
        // Entries get consecutive ids, so the pinned one has id and the other id + 1. The first
        // round ends with an empty store, which is why clearing in the second removes exactly 2. A
        // pin, unlike a star, does not keep an entry from being cleared.
        EXPECT_EQ(value("set_pinned", R"({"id":)" + std::to_string(id) + "}"), json());
        if (how == "delete") {
            EXPECT_EQ(value("delete_item", R"({"id":)" + std::to_string(id + 1) + "}"), json());
            EXPECT_EQ(settings->snapshot().pinned_id, id);  // another entry went: the pin stays
            EXPECT_EQ(value("delete_item", R"({"id":)" + std::to_string(id) + "}"), json());
        } else {
            EXPECT_EQ(value("clear_history", R"({"filter":"text"})"), 2);
        }
        EXPECT_EQ(settings->snapshot().pinned_id, std::nullopt) << how;
        EXPECT_EQ(value("get_settings")["pinnedId"], json()) << how;
    }
}

TEST_F(Commands, SettingsCommands) {
    EXPECT_EQ(*call("get_settings"), serialise_settings(default_settings()));  // keys in order
    EXPECT_EQ(error("set_language", R"({"language":"zh-cn"})"), "不支持的语言：zh-cn");
    EXPECT_EQ(value("set_language", R"({"language":"zh-CN"})"), json());
    EXPECT_EQ(value("get_settings")["language"], "zh-CN");
    // No entry 123 exists, and the pin is stored all the same. A null id and a missing one both
    // ask for the pin to be removed.
    EXPECT_EQ(value("set_pinned", R"({"id":123})"), json());
    EXPECT_EQ(settings->snapshot().pinned_id, 123);
    EXPECT_EQ(value("set_pinned", R"({"id":null})"), json());
    EXPECT_EQ(settings->snapshot().pinned_id, std::nullopt);
    EXPECT_EQ(value("set_pinned", R"({"id":4})"), json());
    EXPECT_EQ(value("set_pinned"), json());

    EXPECT_EQ(error("set_look", R"({"colorScheme":"sepia","highContrast":false})"),
              "不支持的配色：sepia");
    EXPECT_EQ(error("set_look", R"({"colorScheme":"dark"})"), "缺少参数：highContrast");
    EXPECT_EQ(value("set_look", R"({"colorScheme":"dark","highContrast":true})"), json());
    // 49 and 301 are both refused while 300 is accepted, so the upper limit itself is allowed.
    // Only the start of the message is compared.
    for (const auto* bad : {R"({"zoom":49})", R"({"zoom":301})"}) {
        EXPECT_TRUE(error("set_zoom", bad).starts_with("缩放超出范围")) << bad;
    }
    EXPECT_EQ(value("set_zoom", R"({"zoom":300})"), json());
    const Settings now = settings->snapshot();
    EXPECT_EQ(std::tie(now.color_scheme, now.high_contrast, now.zoom_percent),
              std::make_tuple("dark", true, 300));
    // The settings file must match the settings in memory byte for byte, so the accepted changes
    // were written and not only held.
    EXPECT_EQ(testing::read_text(dir / "data" / "settings.json"),
              serialise_settings(settings->snapshot()));
}

TEST_F(Commands, OpenUrlOnlyForWebAddresses) {
    for (const auto* refused : {R"({"url":"mailto:a@b.c"})", R"({"url":"HTTPS://x.y"})",
                                R"({"url":"file:///etc/passwd"})"}) {
        EXPECT_EQ(error("open_url", refused), "仅允许打开 http(s) 链接");
    }
    EXPECT_EQ(value("open_url", R"({"url":"https://x.y/?a=1&b=2"})"), json());
    EXPECT_EQ(system.opened_urls(), (std::vector<std::string>{"https://x.y/?a=1&b=2"}));
    system.fail_open_url("No such file or directory");
    EXPECT_EQ(error("open_url", R"({"url":"http://x.y"})"), "No such file or directory");
}

TEST_F(Commands, FetchUrlDownloadsIntoAPrivateFile) {
    // Plain http is refused here, although open_url accepts it, and the refusal comes before any
    // program is run.
    EXPECT_EQ(error("fetch_url", R"({"url":"http://x.y/update.json"})"), "仅允许 https 地址");
    EXPECT_TRUE(system.runs().empty());

    // Neither tool can reach the host.
    system.on_run([](const ProcessRequest&) { return 6; });
    EXPECT_EQ(error("fetch_url", R"({"url":"https://x.y/update.json"})"),
              "下载失败（curl 与 wget 均失败，请检查网络）");
    const auto runs = system.runs();
    ASSERT_EQ(runs.size(), 2u);
    const std::string file = (dir / "tmp" / "nimbrel_update_check.json").string();
    // curl is tried first, and wget only after curl has failed. Both must fail before the command
    // gives up.
    EXPECT_EQ(runs[0].program, "curl");
    EXPECT_EQ(runs[0].arguments,
              (std::vector<std::string>{"-fsSL", "--retry", "2", "--connect-timeout", "15", "-o",
                                        file, "https://x.y/update.json"}));
    EXPECT_EQ(runs[1].program, "wget");

    // curl fails, the second tool delivers.
    system.on_run([](const ProcessRequest& request) {
        if (request.program == "curl") return 22;
        testing::write_text(request.arguments[2], R"({"version":"1.2.0"})");
        return 0;
    });
    // The answer is a JSON string that holds the downloaded text, not the parsed object. The file
    // is deleted once it has been read.
    EXPECT_EQ(value("fetch_url", R"({"url":"https://x.y/update.json"})"), R"({"version":"1.2.0"})");
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(Commands, RestartStartsADelayedCopyAndExits) {
    EXPECT_EQ(value("restart_app"), json());
    ASSERT_EQ(system.starts().size(), 1u);
    EXPECT_EQ(system.starts()[0].arguments.back(), (dir / "bin" / "nimbrel").string());
    EXPECT_EQ(exits, 1);

    system.fail_start("Permission denied");
    EXPECT_EQ(error("restart_app"), "Permission denied");
    // The program's path is looked up before anything is started, so this error comes back. Both
    // failures leave the exit count at 1: the running program may leave only once its successor
    // has been started.
    system.fail_executable_path("No such file or directory");
    EXPECT_EQ(error("restart_app"), "No such file or directory");
    EXPECT_EQ(exits, 1);
}

}  // namespace
}  // namespace nimbrel
