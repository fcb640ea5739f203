// The commands that read and change the history. None of them announces a change: the page
// reloads after its own calls.
#include <nlohmann/json.hpp>

#include "clipboard/paste.h"
#include "clipboard/writer.h"
#include "commands/command_interface.h"
#include "common/json_write.h"
#include "shell/main_window.h"
#include "store/kinds.h"

namespace nimbrel {
namespace {

constexpr std::int64_t kDefaultListLimit = 500;

CommandResult list_items(CommandContext& context, const CommandArgs& args) {
    auto filter = args.string_or("filter", "all");
    if (!filter) return std::unexpected(filter.error());
    auto query = args.string_or("query", "");
    if (!query) return std::unexpected(query.error());
    auto limit = args.integer_or("limit", kDefaultListLimit);
    if (!limit) return std::unexpected(limit.error());
    // The page draws cards: a long text comes only as far as a card shows it.
    return context.state.store.query_json(*filter, *query, *limit, TextLength::card);
}

// Copy and paste share their first steps: find, count the use, then write the entry so that
// the watcher knows it as the program's own.
std::expected<void, std::string> copy_to_clipboard(CommandContext& context, std::int64_t id) {
    auto view = context.state.store.find_view(id);
    if (!view) return std::unexpected(view.error());
    if (auto used = context.state.store.mark_used(id); !used) return used;
    context.state.watcher_memory.remember_own_write(view->kind, view->content_hash);
    return write_item(context.app.platform.clipboard, *view);
}

CommandResult copy_item(CommandContext& context, const CommandArgs& args) {
    auto id = args.integer("id");
    if (!id) return std::unexpected(id.error());
    if (auto copied = copy_to_clipboard(context, *id); !copied) {
        return std::unexpected(copied.error());
    }
    return std::string(kJsonNull);
}

CommandResult paste_item(CommandContext& context, const CommandArgs& args) {
    auto id = args.integer("id");
    if (!id) return std::unexpected(id.error());
    if (auto copied = copy_to_clipboard(context, *id); !copied) {
        return std::unexpected(copied.error());
    }
    const Platform& platform = context.app.platform;
    const bool from_window = platform.window.is_visible().value_or(false);
    if (auto pasted = paste_into_previous_window(platform.window, platform.input,
                                                 context.state.previous_foreground);
        !pasted) {
        // The window went away for the paste: it comes back to say why nothing arrived.
        if (from_window) show_main_window(platform.window, platform.input, nullptr);
        return std::unexpected(pasted.error());
    }
    return std::string(kJsonNull);
}

CommandResult toggle_favorite(CommandContext& context, const CommandArgs& args) {
    auto id = args.integer("id");
    if (!id) return std::unexpected(id.error());
    auto flag = context.state.store.flip_favorite(*id);
    if (!flag) return std::unexpected(flag.error());
    return std::string(*flag ? "true" : "false");
}

// The pin goes with its entry: Alt+1 must never paste something the user did not pin. The
// entry is gone from the list even when its removal could not be saved.
void forget_pin_if_gone(CommandContext& context) {
    const std::optional<std::int64_t> pinned = context.state.settings.snapshot().pinned_id;
    if (!pinned || context.state.store.has_entry(*pinned)) return;
    (void)context.state.settings.update([&](Settings& settings) {
        if (settings.pinned_id == pinned) settings.pinned_id.reset();
    });
}

CommandResult delete_item(CommandContext& context, const CommandArgs& args) {
    auto id = args.integer("id");
    if (!id) return std::unexpected(id.error());
    auto removed = context.state.store.remove_item(*id);
    forget_pin_if_gone(context);
    if (!removed) return std::unexpected(removed.error());
    return std::string(kJsonNull);
}

CommandResult clear_history(CommandContext& context, const CommandArgs& args) {
    auto filter = args.string_or("filter", "all");
    if (!filter) return std::unexpected(filter.error());
    auto removed = context.state.store.clear_category(*filter);
    forget_pin_if_gone(context);
    if (!removed) return std::unexpected(removed.error());
    return std::to_string(*removed);
}

CommandResult get_counts(CommandContext& context, const CommandArgs&) {
    const CategoryCounts counts = context.state.store.count_categories();
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    for (std::size_t category = 0; category < kCategoryCount; ++category) {
        answer[std::string(kCategoryNames[category])] = counts[category];
    }
    return answer.dump();
}

// What the user must know of the program's files, for the page to show: a file that could
// not be read at start (kept aside, the program started without it), and saves that fail.
CommandResult get_notices(CommandContext& context, const CommandArgs&) {
    nlohmann::json notices = nlohmann::json::array();
    const auto notice = [&notices](std::string_view code, const std::filesystem::path& file) {
        notices.push_back({{"code", code}, {"file", file.string()}});
    };
    HistoryStore& store = context.state.store;
    if (store.started_from_damaged_file()) notice("history_damaged", store.store_file());
    if (context.state.settings.started_from_damaged_file()) {
        notice("settings_damaged", context.state.settings.path());
    }
    if (const auto reason = store.unsaved_reason()) {
        notice("unsaved", store.store_file());
        notices.back()["detail"] = *reason;
    }
    return notices.dump();
}

constexpr CommandEntry kHistoryCommands[] = {
    {"list_items", list_items},   {"copy_item", copy_item},
    {"paste_item", paste_item},   {"toggle_favorite", toggle_favorite},
    {"delete_item", delete_item}, {"clear_history", clear_history},
    {"get_counts", get_counts},   {"get_notices", get_notices},
};

}  // namespace

std::span<const CommandEntry> history_commands() {
    return kHistoryCommands;
}

}  // namespace nimbrel
