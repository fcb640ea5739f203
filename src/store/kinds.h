#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "store/item_record.h"

namespace nimbrel {

// The categories the page lists and counts by, in the order of the counts answer. "all" and
// "fav" hold every entry and the favourites; each entry also counts in one of the others.
enum class Category : std::uint8_t { all, text, code, image, link, file, fav };
inline constexpr std::array<std::string_view, 7> kCategoryNames = {"all",  "text", "code", "image",
                                                                   "link", "file", "fav"};
inline constexpr std::size_t kCategoryCount = kCategoryNames.size();

// A category the page names; any other name means every entry.
Category category_named(std::string_view name);

// The watcher remembers the last content it saw in one slot per kind of clipboard content.
enum class WatcherSlot : std::uint8_t { text, image, files };

// One kind of entry: its name in the store file and for the page, the category it counts in
// and the watcher slot its content is remembered in.
struct KindInfo {
    std::string_view name;
    Category category;
    WatcherSlot slot;
};

inline constexpr std::array<KindInfo, 6> kKinds = {{
    {kinds::kText, Category::text, WatcherSlot::text},
    {kinds::kHtml, Category::text, WatcherSlot::text},
    {kinds::kLink, Category::link, WatcherSlot::text},
    {kinds::kImage, Category::image, WatcherSlot::image},
    {kinds::kFile, Category::file, WatcherSlot::files},
    // Only in files of older versions, until opening rewrites it to "text".
    {kinds::kLegacyCode, Category::code, WatcherSlot::text},
}};

// The kind of that name; nothing for a kind this version does not know.
const KindInfo* find_kind(std::string_view name);

// The category an entry counts in besides "all" and "fav": its kind's, except that a list of
// picture files counts with the pictures. Nothing for a kind this version does not know.
std::optional<Category> category_of(const ItemRecord& record);

// Whether the entry is listed under `filter`.
bool listed_under(Category filter, const ItemRecord& record);

// The slot that a kind's content is remembered in; unknown kinds are text.
WatcherSlot watcher_slot_of(std::string_view kind);

// Entries per category, indexed by Category.
using CategoryCounts = std::array<std::uint64_t, kCategoryCount>;

}  // namespace nimbrel
