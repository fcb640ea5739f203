#include "shell/startup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "hotkeys/hotkey_thread.h"
#include "memory_world.h"
#include "test_support.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

// Start-up over the in-memory platform, stopped before the clipboard watcher (which runs for
// the rest of the process) by a tray that cannot be made. The hotkey thread gets no
// registrar and ends by itself.
struct Startup : ::testing::Test {
    testing::MemoryWorld world;
    std::string tray_error = "缺少应用图标";
    int trays_made = 0;
    std::string tray_language;                 // the language the tray was made in
    std::vector<std::string> tray_relabelled;  // each language it was told of later
    StartedApp started;

    Startup() {
        world.app.platform.make_hotkey_registrar = [] {
            return std::unique_ptr<HotkeyRegistrar>();
        };
    }

    std::expected<void, std::string> run_setup() {
        auto result = setup(
            world.app,
            ShellHooks{
                .create_tray =
                    [this](std::string_view language) -> std::expected<void, std::string> {
                    ++trays_made;
                    tray_language = language;
                    return std::unexpected(tray_error);
                },
                .relabel_tray =
                    [this](std::string_view language) { tray_relabelled.emplace_back(language); },
            },
            started);
        // Let the hotkey thread, which reaches the application, end before the test does.
        if (AppState* state = world.app.state.load()) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!state->hotkey_requests->has_ended() &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return result;
    }
};

TEST_F(Startup, UpdateLeftoversGoFirstEvenWhenStartUpThenStops) {
    const fs::path bin = world.dir / "bin";
    fs::create_directories(bin);
    testing::write_text(bin / "nimbrel_old.exe", "old build");
    testing::write_text(bin / "nimbrel_update.tmp.exe", "unfinished download");
    world.system.fail_data_directory("no home");

    auto result = run_setup();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "无法定位应用数据目录");
    EXPECT_FALSE(fs::exists(bin / "nimbrel_old.exe"));
    EXPECT_FALSE(fs::exists(bin / "nimbrel_update.tmp.exe"));
    EXPECT_EQ(world.app.state.load(), nullptr);
    EXPECT_EQ(trays_made, 0);
}

TEST_F(Startup, AStoreThatCannotBeOpenedStopsStartUpWithItsOwnText) {
    // A directory where the history file should be cannot be read as one.
    fs::remove(world.data() / "clipboard.json");
    fs::create_directories(world.data() / "clipboard.json");
    auto store = open_store(world.data());
    ASSERT_FALSE(store);

    auto result = run_setup();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), store.error());
    EXPECT_EQ(world.app.state.load(), nullptr);
}

TEST_F(Startup, SettingsThatCannotBeReadStopStartUpWithTheirOwnText) {
    fs::create_directories(world.data() / "settings.json");
    auto settings = load_settings(world.data());
    ASSERT_FALSE(settings);

    auto result = run_setup();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), settings.error());
    EXPECT_EQ(world.app.state.load(), nullptr);
}

TEST_F(Startup, TheStateIsPublishedBeforeTheTrayAndATrayFailureStopsBeforeTheWindowShows) {
    MemoryClipboard::Content before_start;
    before_start.text = "on the clipboard before the start";
    world.clipboard.put_from_other_program(before_start);

    auto result = run_setup();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "缺少应用图标");
    EXPECT_EQ(trays_made, 1);
    AppState* state = world.app.state.load();
    ASSERT_NE(state, nullptr);
    // Start-up itself never reads the clipboard, whose owner might not answer: the watcher
    // thread primes its memory.
    EXPECT_EQ(world.clipboard.reads(), 0U);
    EXPECT_FALSE(state->watcher_memory.snapshot().last_text_hash.has_value());
    EXPECT_FALSE(world.desktop.window_state().visible);
    EXPECT_TRUE(world.desktop.events().empty());
}

TEST_F(Startup, TheTraySpeaksTheChosenLanguageAndFollowsEveryChange) {
    fs::create_directories(world.data());
    testing::write_text(world.data() / "settings.json", R"({"language":"de"})");
    ASSERT_FALSE(run_setup());
    EXPECT_EQ(tray_language, "de");
    AppState* state = world.app.state.load();
    ASSERT_NE(state, nullptr);

    ASSERT_TRUE(state->settings.update([](Settings& settings) { settings.language = "fr"; }));
    // A change that did not reach the disk is in force all the same.
    fs::remove(world.data() / "settings.json");
    fs::create_directories(world.data() / "settings.json");
    ASSERT_FALSE(state->settings.update([](Settings& settings) { settings.language = "pt"; }));
    EXPECT_EQ(tray_relabelled, (std::vector<std::string>{"fr", "pt"}));
}

// The window takes the stored size at start and each new one, but another change (a language)
// leaves a window the user resized alone.
TEST_F(Startup, TheWindowFollowsTheStoredSizeOnlyWhenItChanges) {
    fs::create_directories(world.data());
    testing::write_text(world.data() / "settings.json", R"({"zoom":125})");
    ASSERT_FALSE(run_setup());
    AppState* state = world.app.state.load();
    ASSERT_NE(state, nullptr);
    for (const auto& change : std::vector<std::function<void(Settings&)>>{
             [](Settings& s) { s.language = "fr"; },
             [](Settings& s) { s.zoom_percent = 150; },
             [](Settings& s) { s.zoom_percent = 150; },
             [](Settings& s) { s.zoom_percent = 100; },
         }) {
        ASSERT_TRUE(state->settings.update(change));
    }
    std::vector<std::string> zooms;
    for (const std::string& operation : world.desktop.operations()) {
        if (operation.starts_with("zoom ")) zooms.push_back(operation);
    }
    EXPECT_EQ(zooms, (std::vector<std::string>{"zoom 125", "zoom 150", "zoom 100"}));
}

}  // namespace
}  // namespace nimbrel
