#pragma once

#include "base/json.h"
#include "base/result.h"
#include "db/sql_connection.h"

#include <string_view>
#include <vector>

namespace velmora {

/// One column of a table as its engine's catalogue describes it.
struct ColumnInfo {
    Json name; // the catalogue's cell as it came
    Json type; // SQLite: the declared type; MySQL: column_type; PostgreSQL: format_type
    bool pk { false };
    bool hidden { false }; // only the row-id column of a SQLite table page
};

/// {"name", "type", "pk"} in that order, and "hidden": true on the row-id column.
Json column_info_json(ColumnInfo const& column);

/// The stand-in column for SQLite's row id, shown first on pages of tables without a key.
ColumnInfo rowid_column_info();

/// The table's columns in table order, with their primary-key flags, from the catalogue; the
/// table's name is bound or escaped, never pasted in. A table that does not exist has none.
Result<std::vector<ColumnInfo>> table_columns(SqlConnection& connection, std::string_view table);

} // namespace velmora
