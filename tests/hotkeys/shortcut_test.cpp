// Hotkey names: what the user may enter, how it is normalised, and what gets registered.
#include "hotkeys/shortcut.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

using Names = std::vector<std::string>;

// Matched character for character, so rewording the refusal in validate_hotkey means changing it
// here too; the back end test holds its own copy of the text.
constexpr std::string_view kNoModifier = "至少需要一个修饰键（Ctrl/Alt/Shift/Win）";

// Each row goes through both steps: what validate_hotkey returns is handed to resolve_hotkey, so
// the stored spelling and the registered pair are checked together. The stored form keeps order
// and repeats: {"alt", "alt"} stays two entries, while its flags merge to 0x4001. "F+05" is stored
// as "f+05" and still registers as 0x74, the code of f5.
TEST(ShortcutValidate, AcceptedHotkeysAreLowerCasedAndResolve) {
    const struct {
        Names modifiers;
        std::string key;
        HotkeySpec expected;
        HotkeyRegistration registration;
    } cases[] = {
        {{"Ctrl", "SHIFT"}, "V", {{"ctrl", "shift"}, "v"}, {0x4006, 0x56}},
        {{"alt"}, "F12", {{"alt"}, "f12"}, {0x4001, 0x7B}},
        {{"alt", "alt"}, "v", {{"alt", "alt"}, "v"}, {0x4001, 0x56}},
        {{"shift", "ctrl"}, "1", {{"shift", "ctrl"}, "1"}, {0x4006, 0x31}},
        {{"WIN"}, "Enter", {{"win"}, "enter"}, {0x4008, 0x0D}},
        {{"Super", "META"}, "TAB", {{"super", "meta"}, "tab"}, {0x4008, 0x09}},
        {{"ctrl"}, "space", {{"ctrl"}, "space"}, {0x4002, 0x20}},
        {{"alt"}, "`", {{"alt"}, "`"}, {0x4001, 0xC0}},
        {{"alt"}, "F", {{"alt"}, "f"}, {0x4001, 0x46}},
        {{"alt"}, "F+05", {{"alt"}, "f+05"}, {0x4001, 0x74}},
        // Full Unicode lower-casing: the Kelvin sign becomes the letter k.
        {{"ctrl"}, "\u212A", {{"ctrl"}, "k"}, {0x4002, 0x4B}},
    };
    for (const auto& c : cases) {
        const auto spec = validate_hotkey(c.modifiers, c.key);
        // Ends the test before *spec could be read without a value. The error text is evaluated
        // when the assertion fails, which is when spec holds one.
        ASSERT_TRUE(spec.has_value()) << c.key << ": " << spec.error();
        EXPECT_EQ(*spec, c.expected) << c.key;
        const auto registration = resolve_hotkey(*spec);
        ASSERT_TRUE(registration.has_value()) << c.key << ": " << registration.error();
        EXPECT_EQ(*registration, c.registration) << c.key;
    }
}

// The order of the checks decides the message: an empty modifier list first, then the modifiers
// from left to right, then the key. So {"alt", "Hyper"} with "esc" is refused for hyper although
// esc is unsupported too. Names are quoted lower-cased and with their spaces, since nothing is
// trimmed. U+0130 lower-cases to two code points, i and U+0307, and matches no key.
TEST(ShortcutValidate, RefusalsNameTheFirstFault) {
    const struct {
        Names modifiers;
        std::string key;
        std::string_view message;
    } cases[] = {
        {{}, "v", kNoModifier},
        {{}, "esc", kNoModifier},
        {{"alt", "option"}, "v", "不支持的修饰键：option"},
        {{"Option", "Cmd"}, "v", "不支持的修饰键：option"},
        {{"alt", "Hyper"}, "esc", "不支持的修饰键：hyper"},
        {{" alt"}, "v", "不支持的修饰键： alt"},
        {{""}, "v", "不支持的修饰键："},
        {{"alt"}, "F25", "不支持的按键：f25"},
        {{"alt"}, "Esc", "不支持的按键：esc"},
        {{"alt"}, " v", "不支持的按键： v"},
        {{"alt"}, "v ", "不支持的按键：v "},
        {{"alt"}, "", "不支持的按键："},
        {{"ctrl"}, "\u0130", "不支持的按键：i\u0307"},
    };
    for (const auto& c : cases) {
        const auto spec = validate_hotkey(c.modifiers, c.key);
        ASSERT_FALSE(spec.has_value()) << c.key;
        EXPECT_EQ(spec.error(), c.message) << c.key;
    }
}

// Calls resolve_hotkey without validate_hotkey in front. After f comes a decimal number from 1 to
// 24, with an optional plus sign and leading zeros allowed, and the code is 0x6F plus that number:
// f24 gives 0x6F + 24 = 0x87. A lone f is the letter.
TEST(ShortcutResolve, KeyNames) {
    const struct {
        std::string key;
        std::uint32_t code;
    } accepted[] = {
        {"a", 0x41},
        {"z", 0x5A},
        {"V", 0x56},  // the key is lower-cased at registration
        {"0", 0x30},
        {"9", 0x39},
        {"`", 0xC0},
        {"f", 0x46},
        {"f1", 0x70},
        {"f12", 0x7B},
        {"F12", 0x7B},
        {"f24", 0x87},
        {"f05", 0x74},
        {"f+5", 0x74},
        {"f005", 0x74},
        {"f+05", 0x74},
        {"f00000000000000000000000000000007", 0x76},
        {"tab", 0x09},
        {"space", 0x20},
        {"enter", 0x0D},
    };
    for (const auto& c : accepted) {
        const auto registration = resolve_hotkey({{"alt"}, c.key});
        ASSERT_TRUE(registration.has_value()) << c.key << ": " << registration.error();
        // The inner parentheses keep the comma between the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(*registration, (HotkeyRegistration{0x4001, c.code})) << c.key;
    }

    // Numbers outside 1 to 24 are refused, and so is one too long for a 64-bit integer, which must
    // not wrap round into the range. Text after the digits (f1a), a second sign or a missing
    // number fail as well. Lower-casing changes the full-width F in the message, yet the
    // full-width form does not count as f1.
    const struct {
        std::string key;
        std::string_view message;
    } refused[] = {
        {"f0", "不支持的按键：f0"},
        {"f00", "不支持的按键：f00"},
        {"f25", "不支持的按键：f25"},
        {"f100", "不支持的按键：f100"},
        {"f99999999999999999999999", "不支持的按键：f99999999999999999999999"},
        {"f1a", "不支持的按键：f1a"},
        {"f-5", "不支持的按键：f-5"},
        {"f+", "不支持的按键：f+"},
        {"f++5", "不支持的按键：f++5"},
        {"f 5", "不支持的按键：f 5"},
        {"F5 ", "不支持的按键：f5 "},
        {"ff", "不支持的按键：ff"},
        {"ESC", "不支持的按键：esc"},
        {"left", "不支持的按键：left"},
        {"num0", "不支持的按键：num0"},
        {"~", "不支持的按键：~"},
        {"-", "不支持的按键：-"},
        {";", "不支持的按键：;"},
        {"ab", "不支持的按键：ab"},
        {"é", "不支持的按键：é"},
        {"Ｆ１", "不支持的按键：ｆ１"},
        {"", "不支持的按键："},
    };
    for (const auto& c : refused) {
        const auto registration = resolve_hotkey({{"alt"}, c.key});
        ASSERT_FALSE(registration.has_value()) << c.key;
        EXPECT_EQ(registration.error(), c.message) << c.key;
    }
}

// Flags are or-ed onto 0x4000, so repeats and synonyms add nothing: win, super and meta share
// 0x0008 and together give 0x4008. All four kinds give 0x4000 + 1 + 2 + 4 + 8 = 0x400F.
TEST(ShortcutResolve, ModifierFlags) {
    const struct {
        Names modifiers;
        std::uint32_t flags;
    } accepted[] = {
        {{}, 0x4000},  // only a hand-edited file gets here; validation refuses it
        {{"alt"}, 0x4001},
        {{"ctrl"}, 0x4002},
        {{"shift"}, 0x4004},
        {{"win"}, 0x4008},
        {{"super"}, 0x4008},
        {{"meta"}, 0x4008},
        {{"ctrl", "shift"}, 0x4006},
        {{"alt", "alt"}, 0x4001},
        {{"win", "super", "meta"}, 0x4008},
        {{"alt", "ctrl", "shift", "win"}, 0x400F},
    };
    for (const auto& c : accepted) {
        const auto registration = resolve_hotkey({c.modifiers, "v"});
        ASSERT_TRUE(registration.has_value()) << c.flags << ": " << registration.error();
        EXPECT_EQ(*registration, (HotkeyRegistration{c.flags, 0x56})) << c.flags;
    }

    // Modifier names are taken as stored, not lower-cased, and are checked before the key.
    const struct {
        Names modifiers;
        std::string key;
        std::string_view message;
    } refused[] = {
        {{"Alt"}, "v", "不支持的修饰键：Alt"},
        {{"alt", "CTRL"}, "v", "不支持的修饰键：CTRL"},
        {{"Alt"}, "esc", "不支持的修饰键：Alt"},
        {{"alt", "option", "Cmd"}, "v", "不支持的修饰键：option"},
        {{"alt"}, "Esc", "不支持的按键：esc"},
    };
    for (const auto& c : refused) {
        const auto registration = resolve_hotkey({c.modifiers, c.key});
        ASSERT_FALSE(registration.has_value()) << c.message;
        EXPECT_EQ(registration.error(), c.message);
    }
}

}  // namespace
}  // namespace nimbrel
