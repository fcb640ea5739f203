/*
 * Checks how settings turn into JSON text and back, and how a SettingsHolder loads, changes and
 * saves them. The format tests call the pure functions on records and strings, while the load and
 * update tests go through real files in a fresh TempDir. Loading may differ from what is on disk,
 * because defaults and a replaced update address exist only in memory until an update writes the
 * whole record. Most expectations therefore compare two things: the holder's snapshot and the
 * exact bytes of settings.json. The concurrency test relies on update running its callback and its
 * save without losing another thread's change.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "build_config.h"
#include "common/input_limits.h"
#include "system_texts.h"
#include "test_support.h"

namespace nimbrel {

// Failures show the record as its file text rather than as raw bytes.
void PrintTo(const Settings& settings, std::ostream* out) {
    *out << serialise_settings(settings);
}

namespace {

using testing::TempDir;

// Spelled out by hand instead of calling serialise_settings, so a change in key order, key
// spelling or spacing shows up as a failure. Only the address is spliced in, since it depends on
// the build's host; it goes in unescaped, so it must hold no quote or backslash.
std::string defaults_file() {
    return R"({"shortcutModifiers":["alt"],"shortcutKey":"v","pinModifiers":["alt"],"pinKey":"1",)"
           R"("updateUrl":")" +
           default_update_url() +
           R"(","language":"en","pinnedId":null,"colorScheme":"system","highContrast":false,)"
           R"("zoom":100})";
}

// Loads from a data directory whose settings file holds `content`.
Settings load_from(const TempDir& dir, std::string_view content) {
    // The file is written before the holder exists because load_settings reads it once, at the
    // call. The helper returns a value, so it cannot use ASSERT; a failed load is recorded by
    // EXPECT and a plain Settings is returned to let the caller's comparison go on.
    testing::write_text(dir / "settings.json", content);
    auto holder = load_settings(dir.path());
    EXPECT_TRUE(holder.has_value()) << holder.error();
    return holder ? (*holder)->snapshot() : Settings{};
}

TEST(SettingsFormat, DefaultsAndExactBytes) {
    EXPECT_EQ(default_update_url(), "https://" + std::string(build::kUpdateHost) + "/update.json");
    const Settings defaults = default_settings();
    EXPECT_EQ(defaults.pinned_id, std::nullopt);
    EXPECT_EQ(serialise_settings(defaults), defaults_file());

    // Every field except shortcut_key moves away from its default, so a field that the writer or
    // parser forgot would show in one of the two comparisons below.
    Settings custom = defaults;
    custom.shortcut_modifiers = {"ctrl", "shift"};
    custom.pin_modifiers = {};
    custom.pin_key = "f12";
    // The quote and backslash must come out escaped, while the slash and the non-ASCII letter stay
    // as they are.
    custom.update_url = "https://example.test/a\"b\\c/ü.json";
    custom.language = "zh-CN";
    // The lowest 64-bit value has no positive counterpart, so a parser that reads the digits first
    // and negates afterwards would overflow here.
    custom.pinned_id = INT64_MIN;
    custom.color_scheme = "dark";
    custom.high_contrast = true;
    custom.zoom_percent = 150;
    EXPECT_EQ(serialise_settings(custom),
              R"({"shortcutModifiers":["ctrl","shift"],"shortcutKey":"v","pinModifiers":[],)"
              R"("pinKey":"f12","updateUrl":"https://example.test/a\"b\\c/ü.json",)"
              R"("language":"zh-CN","pinnedId":-9223372036854775808,"colorScheme":"dark",)"
              R"("highContrast":true,"zoom":150})");
    EXPECT_EQ(parse_settings(serialise_settings(custom)), custom);
}

// Each text either yields a complete record, with absent keys taken from the defaults, or is
// rejected as a whole. A wrong type in one known key is enough to reject everything, whereas an
// unknown key may hold anything, even an object that repeats its own keys.
TEST(SettingsFormat, ParseCases) {
    const Settings defaults = default_settings();
    // Starts from the defaults and applies one change, so each row states only what its text
    // should alter. The result is an optional to match the column where nullopt means the text is
    // rejected.
    const auto with = [&](auto change) {
        Settings settings = defaults;
        change(settings);
        return std::optional<Settings>(settings);
    };
    const struct {
        std::string_view name;
        std::string text;
        std::optional<Settings> expected;
    } cases[] = {
        {"empty object", "{}", defaults},
        {"unknown keys ignored", R"({"theme":{"a":1,"a":2},"theme":[1],"language":"pt"})",
         with([](Settings& s) { s.language = "pt"; })},
        {"leading blanks", " \t\r\n{\"pinKey\":\"2\"} \n",
         with([](Settings& s) { s.pin_key = "2"; })},
        {"negative id", R"({"pinnedId":-1})", with([](Settings& s) { s.pinned_id = -1; })},
        {"largest id", R"({"pinnedId":9223372036854775807})",
         with([](Settings& s) { s.pinned_id = INT64_MAX; })},
        {"null id", R"({"pinnedId":null})", defaults},
        {"empty address kept", R"({"updateUrl":""})", with([](Settings& s) { s.update_url = ""; })},
        {"escaped key", R"({"lang\u0075age":"es"})", with([](Settings& s) { s.language = "es"; })},
        {"lists", R"({"shortcutModifiers":[],"pinModifiers":["ctrl","alt"]})",
         with([](Settings& s) {
             // Lists replace the defaults instead of adding to them: the default "alt" is gone
             // from the first list, and the second holds exactly the two names given, in their
             // order.
             s.shortcut_modifiers = {};
             s.pin_modifiers = {"ctrl", "alt"};
         })},
        {"look", R"({"colorScheme":"light","highContrast":true,"zoom":125})", with([](Settings& s) {
             // 125 lies inside the range and is kept. Whole numbers outside it are pulled to the
             // nearest end, as the zoom rows below show: -4 becomes 50, and 18446744073709551615,
             // too large for a signed 64-bit integer, becomes 300. An id that is too large is
             // rejected instead, because no nearby id would mean the same item.
             s.color_scheme = "light";
             s.high_contrast = true;
             s.zoom_percent = 125;
         })},
        {"unknown scheme keeps the default", R"({"colorScheme":"sepia","language":"fr"})",
         with([](Settings& s) { s.language = "fr"; })},
        {"tiny zoom", R"({"zoom":-4})", with([](Settings& s) { s.zoom_percent = 50; })},
        {"huge zoom", R"({"zoom":18446744073709551615})",
         with([](Settings& s) { s.zoom_percent = 300; })},
        {"fractional zoom", R"({"zoom":1.5})", std::nullopt},
        {"null zoom", R"({"zoom":null})", std::nullopt},
        {"string contrast", R"({"highContrast":"yes"})", std::nullopt},
        {"repeated key", R"({"language":"fr","language":"de"})", std::nullopt},
        {"repeated escaped key", R"({"pinKey":"1","pin\u004Bey":"2"})", std::nullopt},
        {"float id", R"({"pinnedId":1.0})", std::nullopt},
        {"exponent id", R"({"pinnedId":1e3})", std::nullopt},
        {"id above 64 bits", R"({"pinnedId":9223372036854775808})", std::nullopt},
        {"string id", R"({"pinnedId":"x"})", std::nullopt},
        {"null string", R"({"shortcutKey":null})", std::nullopt},
        {"number string", R"({"language":5})", std::nullopt},
        {"non-string element", R"({"shortcutModifiers":["alt",1]})", std::nullopt},
        {"string for list", R"({"pinModifiers":"alt"})", std::nullopt},
        {"trailing garbage", R"({"language":"fr"}x)", std::nullopt},
        {"two objects", "{}{}", std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
        {"comment", "/* c */{}", std::nullopt},
        {"not an object", R"(["alt"])", std::nullopt},
        {"empty text", "", std::nullopt},
        {"truncated", R"({"language":"fr")", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_settings(c.text), c.expected) << c.name;
}

// The choice depends on the host and not on the whole address: a subdomain of the retired host
// with another scheme, port and path is replaced too. An address on any other host belongs to the
// user and stays, and migrating the default address changes nothing, so running it again is
// harmless.
TEST(SettingsFormat, MigratesOnlyEmptyOrRetiredAddresses) {
    const std::string retired =
        "https://" + std::string(build::kRetiredUpdateHost) + "/update.json";
    const struct {
        std::string before, after;
    } cases[] = {
        {"", default_update_url()},
        {retired, default_update_url()},
        {"http://mirror." + std::string(build::kRetiredUpdateHost) + ":8080/x",
         default_update_url()},
        {"https://example.test/update.json", "https://example.test/update.json"},
        {default_update_url(), default_update_url()},
    };
    for (const auto& c : cases) {
        Settings settings = default_settings();
        settings.update_url = c.before;
        migrate_update_url(settings);
        EXPECT_EQ(settings.update_url, c.after) << c.before;
    }
}

TEST(SettingsLoad, MissingFileGivesDefaultsAndCreatesTheDirectory) {
    const TempDir dir;
    const std::filesystem::path data_dir = dir / "a" / "b";
    // Two missing levels, "a" and "b", show that the whole chain of directories is created, not
    // just the last one.
    auto holder = load_settings(data_dir);
    ASSERT_TRUE(holder.has_value()) << holder.error();
    EXPECT_TRUE(std::filesystem::is_directory(data_dir));
    EXPECT_EQ((*holder)->path(), data_dir / "settings.json");
    const Settings loaded = (*holder)->snapshot();
    EXPECT_EQ(loaded, default_settings());
    EXPECT_EQ(loaded.pinned_id, std::nullopt);
    EXPECT_EQ(loaded.update_url, default_update_url());
    // Loading makes the directory but no file; settings.json first appears when an update saves.
    EXPECT_FALSE(std::filesystem::exists(data_dir / "settings.json"));
}

TEST(SettingsLoad, TolerantContent) {
    const std::string retired =
        "https://" + std::string(build::kRetiredUpdateHost) + "/update.json";
    // The expected result for rows where the language survives. In the "wrong type" row the
    // language is valid but the id is not, so the whole text is dropped and the defaults apply. In
    // the "retired host" row the text parses, so only the address is replaced.
    Settings french = default_settings();
    french.language = "fr";
    const struct {
        std::string name, content;
        Settings expected;
    } cases[] = {
        {"one key", R"({"language":"fr"})", french},
        {"wrong type", R"({"language":"fr","pinnedId":"7"})", default_settings()},
        {"byte-order mark", "\xEF\xBB\xBF{\"language\":\"fr\"}", default_settings()},
        {"not json", "language=fr", default_settings()},
        {"retired host", R"({"language":"fr","updateUrl":")" + retired + "\"}", french},
    };
    for (const auto& c : cases) {
        const TempDir dir;
        EXPECT_EQ(load_from(dir, c.content), c.expected) << c.name;
        // Loading never rewrites the file.
        EXPECT_EQ(testing::read_text(dir / "settings.json"), c.content) << c.name;
    }
}

TEST(SettingsLoad, EmptyAddressReachesTheFileWithTheNextUpdate) {
    const TempDir dir;
    const std::string content = R"({"updateUrl":"","pinnedId":42})";
    testing::write_text(dir / "settings.json", content);
    auto holder = load_settings(dir.path());
    ASSERT_TRUE(holder.has_value()) << holder.error();
    // The empty address is already replaced in memory while the file still holds the old text.
    // Code that needs the address must therefore ask the holder and not read the file.
    EXPECT_EQ((*holder)->snapshot().update_url, default_update_url());
    EXPECT_EQ(testing::read_text(dir / "settings.json"), content);

    // The callback changes nothing, yet update still writes the full record. That is what carries
    // the replaced address to disk, together with the id 42 that was read from the file.
    ASSERT_TRUE((*holder)->update([](Settings&) {}).has_value());
    Settings expected = default_settings();
    expected.pinned_id = 42;
    EXPECT_EQ(testing::read_text(dir / "settings.json"), serialise_settings(expected));
}

TEST(SettingsLoad, AnUnparsableFileIsKeptAsideBeforeTheFirstChange) {
    const TempDir dir;
    // One round of damage: write it, load, then change twice. The first update must move the
    // damaged file aside before saving, and the second must leave the by now good file in place.
    // If it moved that one as well, the numbered copies checked below would be out of step.
    const auto damaged = [&](std::string_view content) {
        testing::write_text(dir / "settings.json", content);
        auto holder = load_settings(dir.path());
        EXPECT_TRUE(holder.has_value());
        EXPECT_EQ((*holder)->snapshot(), default_settings());
        EXPECT_EQ(testing::read_text(dir / "settings.json"), content);  // nothing moves yet
        EXPECT_TRUE((*holder)->update([](Settings& s) { s.language = "de"; }).has_value());
        EXPECT_TRUE((*holder)->update([](Settings& s) { s.language = "fr"; }).has_value());
    };
    // Bytes that are not UTF-8 and a file far larger than any settings are damage too: they
    // once stopped every start.
    const std::string not_utf8 = "{\"language\":\"\xC3\x28\"}";
    // The value alone is as long as the limit, so with the key and braces around it the file is
    // certain to exceed it.
    const std::string oversized =
        R"({"language":")" + std::string(kMaxSettingsFileBytes, 'x') + "\"}";
    // The order of these calls decides the names: the first copy takes .bad, and each later one
    // takes the next free number from 2 up.
    damaged(R"({"shortcutKey":"k","language":"de)");
    damaged(R"({"language":"pt","language":"es"})");
    damaged(not_utf8);
    damaged(oversized);
    EXPECT_EQ(testing::read_text(dir / "settings.json.bad"),
              R"({"shortcutKey":"k","language":"de)");
    EXPECT_EQ(testing::read_text(dir / "settings.json.bad.2"),
              R"({"language":"pt","language":"es"})");
    EXPECT_EQ(testing::read_text(dir / "settings.json.bad.3"), not_utf8);
    EXPECT_EQ(testing::read_text(dir / "settings.json.bad.4"), oversized);
    // The language is "fr" because each round's second update comes after the one that set "de".
    // Nothing from the damaged texts, such as the "k" shortcut, is carried over.
    Settings french = default_settings();
    french.language = "fr";
    EXPECT_EQ(testing::read_text(dir / "settings.json"), serialise_settings(french));
}

TEST(SettingsLoad, AFileThatCannotBeReadIsAnError) {
    const TempDir dir;
    // A directory in the file's place exists but cannot be read. Unlike a missing or damaged file,
    // this must not fall back to the defaults, so loading returns an error.
    std::filesystem::create_directory(dir / "settings.json");
    auto holder = load_settings(dir.path());
    ASSERT_FALSE(holder.has_value());
    EXPECT_EQ(holder.error(), testing::folder_read_as_file_text());
}

TEST(SettingsLoad, DataDirectoryThatCannotBeCreated) {
    const TempDir dir;
    // A plain file stands where a parent directory is needed, so creating "data" below it must
    // fail.
    testing::write_text(dir / "file", "x");
    auto holder = load_settings(dir / "file" / "data");
    ASSERT_FALSE(holder.has_value());
    EXPECT_EQ(holder.error(), "Not a directory");
}

TEST(SettingsUpdate, WritesExactFileAndLeavesNoTemporary) {
    const TempDir dir;
    testing::write_text(dir / "settings.json", R"({"language":"fr","extra":true})");
    auto holder = load_settings(dir.path());
    ASSERT_TRUE(holder.has_value()) << holder.error();

    // The unknown key "extra" is accepted on loading but has no field in the record, so this save
    // drops it. Absent keys are written out with their defaults.
    ASSERT_TRUE((*holder)->update([](Settings& s) { s.language = "de"; }).has_value());
    EXPECT_EQ(testing::read_text(dir / "settings.json"),
              R"({"shortcutModifiers":["alt"],"shortcutKey":"v","pinModifiers":["alt"],)"
              R"("pinKey":"1","updateUrl":")" +
                  default_update_url() +
                  R"(","language":"de","pinnedId":null,"colorScheme":"system",)"
                  R"("highContrast":false,"zoom":100})");
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.tmp"));
    EXPECT_EQ((*holder)->snapshot().language, "de");
}

TEST(SettingsUpdate, FailedWriteKeepsTheChangeInMemory) {
    const TempDir dir;
    auto holder = load_settings(dir.path());
    ASSERT_TRUE(holder.has_value()) << holder.error();
    // The temporary file's place is taken, so the write cannot start.
    std::filesystem::create_directory(dir / "settings.json.tmp");

    // The change is applied in memory before the write is tried, and a failed write does not undo
    // it. A caller that gets an error must treat the setting as changed but not saved.
    const auto result = (*holder)->update([](Settings& s) { s.pinned_id = 7; });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), testing::folder_in_the_way_text());
    EXPECT_EQ((*holder)->snapshot().pinned_id, 7);
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));

    // Once the way is clear the next change saves everything, the earlier change included.
    std::filesystem::remove(dir / "settings.json.tmp");
    ASSERT_TRUE((*holder)->update([](Settings& s) { s.pin_key = "2"; }).has_value());
    EXPECT_EQ(testing::read_text(dir / "settings.json"), serialise_settings((*holder)->snapshot()));
    EXPECT_EQ((*holder)->snapshot().pinned_id, 7);
}

TEST(SettingsUpdate, ConcurrentUpdatesAreSerialised) {
    const TempDir dir;
    auto loaded = load_settings(dir.path());
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    SettingsHolder& holder = **loaded;

    constexpr int kThreads = 4;
    constexpr int kUpdatesPerThread = 10;
    // One language per thread, so the last update leaves a mark in a second field besides the
    // counter. Whichever thread is last, file and memory must agree on it.
    const char* const languages[kThreads] = {"en", "de", "fr", "pt"};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&holder, language = languages[t]] {
            for (int i = 0; i < kUpdatesPerThread; ++i) {
                const auto saved = holder.update([&](Settings& s) {
                    // Reading and adding happen inside the callback, so each step depends on
                    // update running callbacks one at a time. If two threads read the same value,
                    // an increment would be lost and the total would fall short of 4 * 10 = 40.
                    s.pinned_id = s.pinned_id.value_or(0) + 1;
                    s.language = language;
                });
                EXPECT_TRUE(saved.has_value());
                (void)holder.snapshot();
            }
        });
    }
    // The threads hold a reference to the holder, so they must end before it goes away and before
    // the final state is read.
    for (std::thread& thread : threads)
        thread.join();

    const Settings final_settings = holder.snapshot();
    EXPECT_EQ(final_settings.pinned_id, kThreads * kUpdatesPerThread);
    // Catches saves that finish out of order: an older record written last would leave a smaller
    // pinned_id on disk than in memory.
    EXPECT_EQ(testing::read_text(holder.path()), serialise_settings(final_settings));
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.tmp"));
}

}  // namespace
}  // namespace nimbrel
