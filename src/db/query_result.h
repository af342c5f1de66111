#pragma once

#include "base/json.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

/// Rows kept of one result; the first row past this sets `truncated`.
inline constexpr size_t query_row_cap = 2000;

/// What an SQL text produced. `affected` is none whenever there are columns.
struct QueryResult {
    std::vector<std::string> columns;
    std::vector<std::vector<Json>> rows; // cells in column order
    std::optional<uint64_t> affected;
    bool truncated { false };
};

/// {"columns", "rows", "affected", "truncated"} in that order; the rows are moved out.
Json query_result_json(QueryResult result);

} // namespace velmora
