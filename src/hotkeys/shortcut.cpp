#include "hotkeys/shortcut.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "common/unicode.h"

namespace nimbrel {
namespace {

struct NamedValue {
    std::string_view name;
    std::uint32_t value;
};

// "win", "super" and "meta" are the names other desktops give the same key.
constexpr std::array<NamedValue, 6> kModifiers = {{
    {"alt", kModAlt},
    {"ctrl", kModControl},
    {"shift", kModShift},
    {"win", kModWin},
    {"super", kModWin},
    {"meta", kModWin},
}};

// Keys with a name of their own; letters, digits and F-keys are worked out below.
constexpr std::array<NamedValue, 4> kNamedKeys = {{
    {"`", kVkGrave},
    {"tab", kVkTab},
    {"space", kVkSpace},
    {"enter", kVkEnter},
}};

std::optional<std::uint32_t> find_value(std::span<const NamedValue> table, std::string_view name) {
    const auto found = std::ranges::find(table, name, &NamedValue::name);
    if (found == table.end()) return std::nullopt;
    return found->value;
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// The n of "f<n>", 1 to 24: decimal digits after at most one '+', leading zeros allowed
// ("f05", "f+5" and "f005" are all F5). Anything else is not a function key.
std::optional<std::uint32_t> function_key_number(std::string_view digits) {
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !std::ranges::all_of(digits, is_ascii_digit)) return std::nullopt;
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    // Two significant digits at most, so that no run of digits can overflow.
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    std::uint32_t n = 0;
    for (const char c : digits)
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
    if (n > kVkF24 - kVkF1 + 1) return std::nullopt;
    return n;
}

// The virtual-key code of a lower-case key name.
std::optional<std::uint32_t> virtual_key_of(std::string_view key) {
    if (key.size() == 1) {
        const char c = key[0];
        if (c >= 'a' && c <= 'z') return kVkLetterA + static_cast<std::uint32_t>(c - 'a');
        if (is_ascii_digit(c)) return kVkDigit0 + static_cast<std::uint32_t>(c - '0');
    }
    if (key.size() > 1 && key[0] == 'f') {
        if (const auto n = function_key_number(key.substr(1))) return kVkF1 - 1 + *n;
    }
    return find_value(kNamedKeys, key);
}

std::string unsupported_modifier(std::string_view name) {
    return "不支持的修饰键：" + std::string(name);
}

std::string unsupported_key(std::string_view name) {
    return "不支持的按键：" + std::string(name);
}

}  // namespace

std::expected<HotkeySpec, std::string> validate_hotkey(const std::vector<std::string>& modifiers,
                                                       std::string_view key) {
    HotkeySpec spec;
    spec.modifiers.reserve(modifiers.size());
    for (const std::string& name : modifiers)
        spec.modifiers.push_back(to_lower(name));
    spec.key = to_lower(key);

    if (spec.modifiers.empty()) {
        return std::unexpected("至少需要一个修饰键（Ctrl/Alt/Shift/Win）");
    }
    for (const std::string& name : spec.modifiers) {
        if (!find_value(kModifiers, name)) return std::unexpected(unsupported_modifier(name));
    }
    if (!virtual_key_of(spec.key)) return std::unexpected(unsupported_key(spec.key));
    return spec;
}

std::expected<HotkeyRegistration, std::string> resolve_hotkey(const HotkeySpec& spec) {
    HotkeyRegistration registration{kModNoRepeat, 0};
    for (const std::string& name : spec.modifiers) {
        const auto flag = find_value(kModifiers, name);
        if (!flag) return std::unexpected(unsupported_modifier(name));
        registration.modifiers |= *flag;
    }
    const std::string key = to_lower(spec.key);
    const auto code = virtual_key_of(key);
    if (!code) return std::unexpected(unsupported_key(key));
    registration.virtual_key = *code;
    return registration;
}

}  // namespace nimbrel
