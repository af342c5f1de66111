#pragma once

#include "base/json_text_writer.h"
#include "base/result.h"
#include "db/db_target.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// One page of a table as the data view asks for it.
struct TablePageRequest {
    std::string table;
    uint64_t offset { 0 };
    uint64_t limit { 0 }; // 0 reads as 1, more than 500 as 500
    std::string order;    // a column name, the row id's name on any SQLite table, empty for none
    bool desc { false };
    std::string filter;   // raw SQL after WHERE; the read-only connection keeps it from writing
    // The total the page already holds for this table and filter (it pages or sorts, nothing was
    // written through the view): answered as it stands, so a large table is not counted anew
    // for every page. None counts the rows.
    std::optional<uint64_t> known_total;
};

/// The most rows one table page holds.
inline constexpr uint64_t table_page_row_cap = 500;

/// Reads one page of a table on a read-only connection: {"columns", "rows", "total",
/// "editable", "offset", "limit"}. `total` is null when the rows could not be counted. A table
/// without a primary key is editable only on SQLite, through its row id shown as a hidden first
/// column ("__rowid__" unless a column bears that name); a view never is. The answer is its JSON
/// text; past `owner_answer_byte_limit` the call fails instead.
Result<JsonText> browse_table(DbTarget const& target, TablePageRequest const& request);

} // namespace velmora
