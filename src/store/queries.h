#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/item_record.h"

namespace nimbrel {

// Category filters: "fav", "text" (text and html), "code", "link", "image" (pictures and lists
// of picture files), "file" (other file lists); any other value matches every entry.
bool matches_filter(std::string_view filter, const ItemRecord& record);

// "条目 {} 不存在" for an id that is not in the history.
std::string item_not_found(std::int64_t id);

}  // namespace nimbrel
