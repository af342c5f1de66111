#pragma once

#include "base/json.h"
#include "base/result.h"
#include "db/sql_connection.h"

#include <string>
#include <vector>

namespace velmora {

/// One column of a table as the engine's catalogue describes it.
struct ListedColumn {
    Json name; // the catalogue's cells as they came
    Json type;
    bool primary_key { false };
};

/// The columns of a table (a name as `list_sql_objects` gives it) in table order; empty when the
/// table does not exist.
Result<std::vector<ListedColumn>> member_table_columns(SqlConnection& connection, std::string const& table);

} // namespace velmora
