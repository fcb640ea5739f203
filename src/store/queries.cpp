// Listing, counting and changing entries after ingestion.
#include "store/queries.h"

#include <algorithm>
#include <cstring>

#include "common/unicode.h"
#include "store/history_store.h"
#include "store/image_files.h"
#include "store/kinds.h"

namespace nimbrel {
namespace {

// Compares bytes, so letter case has to be settled before the call: select_locked lower-cases the
// query to fit the lower-cased search_text.
bool contains(std::string_view haystack, std::string_view needle) {
#ifdef _WIN32
    // The Windows C library has no memmem.
    return haystack.find(needle) != std::string_view::npos;
#else
    return ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
#endif
}

}  // namespace

// Only queues the file names in unsaved_drops_; nothing is deleted here. Callers hold mutex_ and
// call this while the record still exists.
void HistoryStore::drop_pictures_locked(const ItemRecord& item) {
    if (item.image_file) unsaved_drops_.push_back(*item.image_file);
    if (item.thumb_file) unsaved_drops_.push_back(*item.thumb_file);
}

std::string item_not_found(std::int64_t id) {
    return "条目 " + std::to_string(id) + " 不存在";
}

// The result points into items_, so the caller must hold mutex_ from before the call until it has
// finished with the pointers, and must not change items_ meanwhile.
std::vector<const ItemRecord*> HistoryStore::select_locked(std::string_view filter,
                                                           std::string_view query,
                                                           std::int64_t limit) const {
    const std::string needle = to_lower(query);
    const Category category = category_named(filter);
    // Favourites first, then the most recently used; equal keys keep list order (the
    // position is the last key, which makes the order total and a partial sort exact).
    struct Match {
        bool is_favorite;
        std::int64_t updated_at;
        std::size_t position;
        // Entries (favourite, updated_at) of (no, 900), (yes, 100) and (yes, 300) come out as 300,
        // 100, 900.
        bool operator<(const Match& other) const {
            if (is_favorite != other.is_favorite) return is_favorite;
            if (updated_at != other.updated_at) return updated_at > other.updated_at;
            return position < other.position;
        }
    };
    std::vector<Match> matches;
    matches.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const ItemRecord& item = items_[i];
        if (!listed_under(category, item)) continue;
        // An empty query filters nothing.
        if (!needle.empty() && !contains(item.search_text, needle)) continue;
        matches.push_back({item.is_favorite, item.updated_at, i});
    }
    // Ordering and cutting before anything is copied: only the entries that are returned
    // are read further.
    const auto kept = static_cast<std::size_t>(
        std::clamp<std::int64_t>(limit, 0, static_cast<std::int64_t>(matches.size())));
    // The clamp keeps this iterator inside the vector: with 5 matches, a limit of -1 keeps 0 and a
    // limit of 50 keeps 5.
    const auto cut = matches.begin() + static_cast<std::ptrdiff_t>(kept);
    // Sorting just the front pays when less than an eighth is kept: 50 of 1000 gives 400 < 1000
    // and a partial sort, 200 of 1000 gives 1600 and a full one.
    if (kept * 8 < matches.size()) {
        std::partial_sort(matches.begin(), cut, matches.end());
    } else {
        std::sort(matches.begin(), matches.end());
    }
    std::vector<const ItemRecord*> selected(kept);
    for (std::size_t i = 0; i < kept; ++i)
        selected[i] = &items_[matches[i].position];
    return selected;
}

std::string HistoryStore::query_json(std::string_view filter, std::string_view query,
                                     std::int64_t limit, TextLength length) {
    // Written under the lock straight from the entries: copying their texts out first would
    // cost as much again as writing the answer.
    const std::lock_guard lock(mutex_);
    return items_json(select_locked(filter, query, limit), length);
}

// A favourite picture adds one each to all, fav and image. An entry of unknown kind still counts
// in all, and in fav if it is marked.
CategoryCounts HistoryStore::count_categories() {
    CategoryCounts counts{};
    const auto count = [&counts](Category category) {
        ++counts[static_cast<std::size_t>(category)];
    };
    const std::lock_guard lock(mutex_);
    for (const ItemRecord& item : items_) {
        count(Category::all);
        if (item.is_favorite) count(Category::fav);
        if (const std::optional<Category> category = category_of(item)) count(*category);
    }
    return counts;
}

std::expected<ItemView, std::string> HistoryStore::find_view(std::int64_t id) {
    const std::lock_guard lock(mutex_);
    const ItemRecord* found = find_locked(id);
    if (found == nullptr) return std::unexpected(item_not_found(id));
    // The view owns copies of the texts, so it stays valid after the lock is released.
    return build_view(*found, images_dir_);
}

std::expected<void, std::string> HistoryStore::mark_used(std::int64_t id) {
    // Read once, so that both time stamps of the entry are equal.
    const std::int64_t now = clock_();
    {
        const std::lock_guard lock(mutex_);
        if (ItemRecord* found = find_locked(id)) {
            // Moves the entry to the front of its group in select_locked, which sorts by this
            // value.
            found->updated_at = now;
            found->last_used_at = now;
            found->copy_count += 1;
        }
    }
    return save();
}

std::expected<bool, std::string> HistoryStore::flip_favorite(std::int64_t id) {
    bool flag = false;
    {
        const std::lock_guard lock(mutex_);
        ItemRecord* found = find_locked(id);
        if (found == nullptr) return std::unexpected(item_not_found(id));
        found->is_favorite = !found->is_favorite;
        // Copied out under the lock, because `found` points into items_ and must not be used once
        // the lock is gone.
        flag = found->is_favorite;
    }
    if (auto saved = save(); !saved) return std::unexpected(saved.error());
    return flag;
}

std::expected<void, std::string> HistoryStore::remove_item(std::int64_t id) {
    {
        const std::lock_guard lock(mutex_);
        // The names must be queued first, since erasing destroys the record that holds them.
        if (const ItemRecord* found = find_locked(id)) drop_pictures_locked(*found);
        std::erase_if(items_, [id](const ItemRecord& item) { return item.id == id; });
    }
    return save();
}

// No category, or a name that category_named does not know, means "all": of 10 entries with 3
// favourites, 7 go and 7 is returned.
std::expected<std::uint64_t, std::string> HistoryStore::clear_category(
    std::optional<std::string_view> requested) {
    // Favourites are never cleared, so clearing the Favorites removes nothing.
    const Category filter = category_named(requested.value_or("all"));
    std::uint64_t removed = 0;
    {
        const std::lock_guard lock(mutex_);
        // The predicate also queues pictures and counts. That works because it runs exactly once
        // per entry, before the entry is overwritten or destroyed.
        std::erase_if(items_, [&](const ItemRecord& item) {
            const bool remove =
                !item.is_favorite && filter != Category::fav && listed_under(filter, item);
            if (remove) {
                drop_pictures_locked(item);
                ++removed;
            }
            return remove;
        });
    }
    if (auto saved = save(); !saved) return std::unexpected(saved.error());
    return removed;
}

}  // namespace nimbrel
