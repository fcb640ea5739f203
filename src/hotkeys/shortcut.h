#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

// A global hotkey as the settings and the commands hold it: modifier names ("ctrl", "alt",
// ...) in the user's order, duplicates kept, and one key name.
struct HotkeySpec {
    std::vector<std::string> modifiers;
    std::string key;

    bool operator==(const HotkeySpec&) const = default;
};

// Modifier flags and virtual-key codes in the Windows numbering (RegisterHotKey's fsModifiers
// and vk). Every platform's hotkey layer takes these numbers and maps them to its own.
inline constexpr std::uint32_t kModAlt = 0x0001;
inline constexpr std::uint32_t kModControl = 0x0002;
inline constexpr std::uint32_t kModShift = 0x0004;
inline constexpr std::uint32_t kModWin = 0x0008;
// Always set: holding the keys down must count as one press, not a stream of them.
inline constexpr std::uint32_t kModNoRepeat = 0x4000;

inline constexpr std::uint32_t kVkTab = 0x09;
inline constexpr std::uint32_t kVkEnter = 0x0D;
inline constexpr std::uint32_t kVkSpace = 0x20;
inline constexpr std::uint32_t kVkDigit0 = 0x30;   // '0' to '9' follow in order
inline constexpr std::uint32_t kVkLetterA = 0x41;  // 'A' to 'Z' follow in order
inline constexpr std::uint32_t kVkF1 = 0x70;       // F1 to F24 follow in order
inline constexpr std::uint32_t kVkF24 = 0x87;
inline constexpr std::uint32_t kVkGrave = 0xC0;  // the ` key (VK_OEM_3)

// What registering a hotkey takes: kModNoRepeat plus the modifier flags, and the key's code.
struct HotkeyRegistration {
    std::uint32_t modifiers;
    std::uint32_t virtual_key;

    bool operator==(const HotkeyRegistration&) const = default;
};

// Checks a hotkey the user entered and returns it lower-cased (full Unicode mapping, nothing
// trimmed, order and duplicates kept). Fails when there is no modifier, at the first unknown
// modifier, or on an unknown key, with the message the user sees.
std::expected<HotkeySpec, std::string> validate_hotkey(const std::vector<std::string>& modifiers,
                                                       std::string_view key);

// The registration values of a stored hotkey. Modifier names must already be lower case (a
// hand-edited settings file holding "Alt" is refused); the key is lower-cased here. An empty
// modifier list is accepted.
std::expected<HotkeyRegistration, std::string> resolve_hotkey(const HotkeySpec& spec);

}  // namespace nimbrel
