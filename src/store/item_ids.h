#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "store/item_record.h"

namespace nimbrel {

// The page reads ids as JSON numbers, that is as doubles: above 2^53 - 1 neighbouring ids
// become the same number there and the entry can no longer be addressed.
inline constexpr std::int64_t kLargestId = (std::int64_t{1} << 53) - 1;

// The id for a new entry: one more than the largest in use, or `first_unused` (the first id
// never given before) when that is larger, so that an id once given never names another entry;
// only when that would pass kLargestId, the smallest positive id not in use. Always unique,
// positive and addressable.
std::int64_t next_id(const std::vector<ItemRecord>& items, std::int64_t first_unused = 1);

// How far the ids file ("clipboard.ids") reaches past the ids given so far: it is rewritten
// once for this many new entries, not for each.
inline constexpr std::int64_t kIdReservation = 100;

// The first id a history may give, as the ids file holds it (decimal digits); nothing for a
// file that holds no such number.
std::optional<std::int64_t> parse_id_mark(std::string_view text);

// Gives a fresh id to every entry the page could not address: the later ones of entries that
// share an id (a hand-edited file) and ids above kLargestId. Answers whether anything changed.
bool renumber_unaddressable(std::vector<ItemRecord>& items);

}  // namespace nimbrel
