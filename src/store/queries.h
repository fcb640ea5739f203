#pragma once

#include <cstdint>
#include <string>

#include "store/item_record.h"

namespace nimbrel {

// "条目 {} 不存在" for an id that is not in the history.
std::string item_not_found(std::int64_t id);

}  // namespace nimbrel
