// Reading and changing the settings.
#include <algorithm>
#include <array>

#include "commands/command_interface.h"

namespace nimbrel {
namespace {

constexpr std::array<std::string_view, 6> kLanguages = {"zh-CN", "en", "pt", "es", "de", "fr"};

CommandResult answer_update(std::expected<void, std::string> written) {
    if (!written) return std::unexpected(written.error());
    return std::string(kJsonNull);
}

CommandResult get_settings(CommandContext& context, const CommandArgs&) {
    return serialise_settings(context.state.settings.snapshot());
}

CommandResult set_pinned(CommandContext& context, const CommandArgs& args) {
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

constexpr CommandEntry kSettingsCommands[] = {
    {"get_settings", get_settings},
    {"set_pinned", set_pinned},
    {"set_language", set_language},
};

}  // namespace

std::span<const CommandEntry> settings_commands() {
    return kSettingsCommands;
}

}  // namespace nimbrel
