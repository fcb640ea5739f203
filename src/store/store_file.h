#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/item_record.h"

namespace nimbrel {

// Writes the list as compact JSON (sixteen keys per entry, fixed order, nulls written) into
// `out`, replacing its content but keeping its capacity.
void serialise_items(std::span<const ItemRecord> items, std::string& out);

// Parses a store file whose text is valid UTF-8. Answers nothing when the text is not exactly a
// valid history: a syntax error, a missing required key, a duplicated key, a wrong type, an integer
// outside 64 bits or anything after the closing bracket.
std::optional<std::vector<ItemRecord>> parse_items(std::string_view text);

}  // namespace nimbrel
