#pragma once

#include <cstdint>
#include <vector>

#include "store/item_record.h"

namespace nimbrel {

// The page reads ids as JSON numbers, that is as doubles: above 2^53 - 1 neighbouring ids
// become the same number there and the entry can no longer be addressed.
inline constexpr std::int64_t kLargestId = (std::int64_t{1} << 53) - 1;

// The id for a new entry: one more than the largest in use, or, when that would pass
// kLargestId, the smallest positive id not in use. Always unique, positive and addressable.
std::int64_t next_id(const std::vector<ItemRecord>& items);

// Gives a fresh id to every entry the page could not address: the later ones of entries that
// share an id (a hand-edited file) and ids above kLargestId. Answers whether anything changed.
bool renumber_unaddressable(std::vector<ItemRecord>& items);

}  // namespace nimbrel
