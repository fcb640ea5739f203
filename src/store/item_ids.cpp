/*
 * Chooses ids for history entries and replaces those the page cannot address. next_id counts
 * upward and turns to smallest_free_id once the range is used up; renumber_unaddressable calls it
 * for each replacement.
 */
#include "store/item_ids.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

namespace nimbrel {
namespace {

std::int64_t smallest_free_id(std::vector<std::int64_t> used) {
    std::ranges::sort(used);
    std::int64_t candidate = 1;
    // For 1, 2, 2, 4 the candidate climbs to 3, the second 2 is skipped, and 4 ends the loop: the
    // answer is 3.
    for (const std::int64_t id : used) {
        if (id < candidate) continue;
        if (id > candidate) break;
        ++candidate;
    }
    return candidate;
}

}  // namespace

std::int64_t next_id(const std::vector<ItemRecord>& items, std::int64_t first_unused) {
    std::int64_t largest = 0;
    for (const ItemRecord& item : items)
        largest = std::max(largest, item.id);
    // Checked before adding 1, which could overflow for a huge stored id. Ids 3 and 8 give 9, or
    // 12 when first_unused is 12.
    if (largest < kLargestId) {
        const std::int64_t next = std::max(largest + 1, first_unused);
        if (next <= kLargestId) return next;
    }
    std::vector<std::int64_t> used;
    used.reserve(items.size());
    for (const ItemRecord& item : items)
        used.push_back(item.id);
    return smallest_free_id(std::move(used));
}

std::optional<std::int64_t> parse_id_mark(std::string_view text) {
    std::int64_t mark = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mark);
    // A mark of kLargestId + 1 is valid: it means counting upward has no id left.
    if (error != std::errc() || end != text.data() + text.size() || mark < 1 ||
        mark > kLargestId + 1) {
        return std::nullopt;
    }
    return mark;
}

bool renumber_unaddressable(std::vector<ItemRecord>& items) {
    std::unordered_set<std::int64_t> seen;
    std::vector<ItemRecord*> renumber;
    for (ItemRecord& item : items) {
        if (item.id > kLargestId || !seen.insert(item.id).second) renumber.push_back(&item);
    }
    // Each new id must also stay clear of the ones kept and the ones given before it.
    for (ItemRecord* item : renumber) {
        // Cleared first so that an oversized old id does not count as the largest in use. With ids
        // 5, 5, 9 the second 5 becomes 10.
        item->id = 0;
        item->id = next_id(items);
    }
    return !renumber.empty();
}

}  // namespace nimbrel
