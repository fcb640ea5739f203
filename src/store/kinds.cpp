/*
 * Resolves kind and category names by scanning the header's two constexpr tables, with a fallback
 * for names that are not in them.
 */
#include "store/kinds.h"

#include <algorithm>

namespace nimbrel {

Category category_named(std::string_view name) {
    const auto found = std::ranges::find(kCategoryNames, name);
    if (found == kCategoryNames.end()) return Category::all;
    // The names stand in enum order, so "link" at index 4 becomes Category::link.
    return static_cast<Category>(found - kCategoryNames.begin());
}

const KindInfo* find_kind(std::string_view name) {
    const auto found = std::ranges::find(kKinds, name, &KindInfo::name);
    return found == kKinds.end() ? nullptr : &*found;
}

std::optional<Category> category_of(const ItemRecord& record) {
    // Has to come before the table lookup, which would answer Category::file.
    if (record.kind == kinds::kFile && record.file_kind == kinds::kImage) return Category::image;
    const KindInfo* kind = find_kind(record.kind);
    if (kind == nullptr) return std::nullopt;
    return kind->category;
}

bool listed_under(Category filter, const ItemRecord& record) {
    if (filter == Category::all) return true;
    if (filter == Category::fav) return record.is_favorite;
    // An unknown kind gives nullopt, which equals no category.
    return category_of(record) == filter;
}

WatcherSlot watcher_slot_of(std::string_view kind) {
    const KindInfo* found = find_kind(kind);
    return found == nullptr ? WatcherSlot::text : found->slot;
}

}  // namespace nimbrel
