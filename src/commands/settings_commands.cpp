// Reading and changing the settings.
#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "commands/command_interface.h"
#include "common/messages.h"
#include "hotkeys/hotkey_thread.h"
#include "hotkeys/shortcut.h"

namespace nimbrel {
namespace {

// The codes set_language accepts. They are compared as whole strings with case, so "en" passes
// while "EN" and "en-US" are refused.
constexpr std::array<std::string_view, 6> kLanguages = {"zh-CN", "en", "pt", "es", "de", "fr"};

// The common ending of the setters: a completed write becomes JSON null, since there is no value
// to hand back, and a failed one passes its error text on unchanged.
CommandResult answer_update(std::expected<void, std::string> written) {
    if (!written) return std::unexpected(written.error());
    return std::string(kJsonNull);
}

CommandResult get_settings(CommandContext& context, const CommandArgs&) {
    return serialise_settings(context.state.settings.snapshot());
}

// Which hotkeys are in force: for each, null, or why it is not (the page must not show a
// hotkey as working when another program holds it).
CommandResult get_hotkeys(CommandContext& context, const CommandArgs&) {
    // This can be null, so the lambda below tests it before it asks the channel anything.
    const HotkeyRequestChannel* requests = context.state.hotkey_requests.get();
    // Each reason with its code, for the page to say in the user's language.
    const auto problem = [requests](HotkeyTarget target) -> nlohmann::json {
        if (requests == nullptr) return describe_message(kHotkeyThreadNotReady);
        // The order of the tests matters: the ended thread is reported before the reason for a
        // single hotkey, because once the thread has ended neither hotkey is served, whatever was
        // last noted for it.
        if (requests->has_ended()) return describe_message(kHotkeyThreadEnded);
        const std::optional<std::string> off = requests->problem(target);
        return off ? describe_message(*off) : nlohmann::json(nullptr);
    };
    // The arguments before the last are the defaults (compact, no ASCII escaping); they are
    // spelled out to reach the error handler. With `replace`, a byte in a reason that is not valid
    // UTF-8 becomes U+FFFD, where the default handler would throw and the page would get no answer
    // at all.
    return nlohmann::json{{"main", problem(HotkeyTarget::main)},
                          {"pin", problem(HotkeyTarget::quick_paste)}}
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

CommandResult get_autostart(CommandContext& context, const CommandArgs&) {
    // The state is asked of the system on each call and not kept in the settings, so a change made
    // outside the program shows up here.
    auto on = context.app.platform.system.starts_at_login();
    if (!on) return std::unexpected(on.error());
    return std::string(*on ? "true" : "false");
}

CommandResult set_autostart(CommandContext& context, const CommandArgs& args) {
    auto on = args.boolean("enabled");
    if (!on) return std::unexpected(on.error());
    return answer_update(context.app.platform.system.set_start_at_login(*on));
}

CommandResult set_pinned(CommandContext& context, const CommandArgs& args) {
    // A wrongly given id ends the command here, before the settings are touched, so the previous
    // pin stays.
    auto id = args.optional_integer("id");
    if (!id) return std::unexpected(id.error());
    // Whether such an entry exists is not checked: the quick paste looks it up each time.
    return answer_update(
        context.state.settings.update([&](Settings& settings) { settings.pinned_id = *id; }));
}

CommandResult set_language(CommandContext& context, const CommandArgs& args) {
    auto language = args.string("language");
    if (!language) return std::unexpected(language.error());
    if (std::ranges::find(kLanguages, *language) == kLanguages.end()) {
        return std::unexpected("不支持的语言：" + *language);
    }
    return answer_update(
        context.state.settings.update([&](Settings& settings) { settings.language = *language; }));
}

// The colour scheme and whether to raise the contrast beyond what the desktop asks for.
CommandResult set_look(CommandContext& context, const CommandArgs& args) {
    auto scheme = args.string("colorScheme");
    if (!scheme) return std::unexpected(scheme.error());
    auto high_contrast = args.boolean("highContrast");
    if (!high_contrast) return std::unexpected(high_contrast.error());
    // Both arguments are read and checked before the update, which then sets the two fields
    // together. A refused scheme therefore leaves the contrast as it was too.
    if (!is_color_scheme(*scheme)) {
        return std::unexpected("不支持的配色：" + *scheme);
    }
    return answer_update(context.state.settings.update([&](Settings& settings) {
        settings.color_scheme = *scheme;
        settings.high_contrast = *high_contrast;
    }));
}

CommandResult set_zoom(CommandContext& context, const CommandArgs& args) {
    auto percent = args.integer("zoom");
    if (!percent) return std::unexpected(percent.error());
    // Both bounds are themselves allowed. A value outside them is refused, not moved to the
    // nearest bound, so the stored zoom stays unchanged.
    if (*percent < kSmallestZoom || *percent > kLargestZoom) {
        return std::unexpected("缩放超出范围：" + std::to_string(*percent));
    }
    return answer_update(context.state.settings.update(
        [&](Settings& settings) { settings.zoom_percent = *percent; }));
}

// Checks the hotkey, has the hotkey thread register it (keeping the old one when that fails),
// and only then saves it.
CommandResult set_hotkey(CommandContext& context, const CommandArgs& args, HotkeyTarget target) {
    // Modifiers and key are checked as one combination. From here on only the resulting `spec` is
    // used, so what is registered and what is saved are the same values.
    auto modifiers = args.strings("modifiers");
    if (!modifiers) return std::unexpected(modifiers.error());
    auto key = args.string("key");
    if (!key) return std::unexpected(key.error());
    auto spec = validate_hotkey(*modifiers, *key);
    if (!spec) return std::unexpected(spec.error());
    // The channel is dereferenced just below, so a missing one must end the command here. Nothing
    // has been registered or saved by then.
    if (context.state.hotkey_requests == nullptr) {
        return std::unexpected(std::string(kHotkeyThreadNotReady));
    }
    // Returning here on failure skips the save, so the settings do not name a hotkey that the
    // thread could not register.
    if (auto registered = request_hotkey_change(*context.state.hotkey_requests, target, *spec);
        !registered) {
        return std::unexpected(registered.error());
    }
    // The two hotkeys have separate fields, and only the pair that belongs to `target` is written.
    // A change of the quick paste hotkey leaves the main shortcut as it was.
    return answer_update(context.state.settings.update([&](Settings& settings) {
        if (target == HotkeyTarget::main) {
            settings.shortcut_modifiers = spec->modifiers;
            settings.shortcut_key = spec->key;
        } else {
            settings.pin_modifiers = spec->modifiers;
            settings.pin_key = spec->key;
        }
    }));
}

// A table entry takes only the context and the arguments, so this wrapper and the next one fix the
// target that set_hotkey needs.
CommandResult set_shortcut(CommandContext& context, const CommandArgs& args) {
    return set_hotkey(context, args, HotkeyTarget::main);
}

CommandResult set_pin_shortcut(CommandContext& context, const CommandArgs& args) {
    return set_hotkey(context, args, HotkeyTarget::quick_paste);
}

constexpr CommandEntry kSettingsCommands[] = {
    {"get_settings", get_settings},
    {"set_shortcut", set_shortcut},
    {"set_pin_shortcut", set_pin_shortcut},
    {"set_pinned", set_pinned},
    {"set_language", set_language},
    {"get_hotkeys", get_hotkeys},
    {"get_autostart", get_autostart},
    {"set_autostart", set_autostart},
    {"set_look", set_look},
    {"set_zoom", set_zoom},
};

}  // namespace

// The span refers to an array with static storage, so callers may keep it for as long as the
// program runs.
std::span<const CommandEntry> settings_commands() {
    return kSettingsCommands;
}

}  // namespace nimbrel
