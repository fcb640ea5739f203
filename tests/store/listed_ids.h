#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

#include "store/history_store.h"

namespace nimbrel::testing {

// The ids of what the store lists, in its order, read from the page's JSON answer.
inline std::vector<std::int64_t> listed_ids(HistoryStore& store, std::string_view filter,
                                            std::string_view query, std::int64_t limit = 100) {
    std::vector<std::int64_t> ids;
    for (const auto& entry : nlohmann::json::parse(store.query_json(filter, query, limit)))
        ids.push_back(entry.at("id").get<std::int64_t>());
    return ids;
}

}  // namespace nimbrel::testing
