#pragma once

#include "base/json.h"
#include "base/result.h"
#include "db/sql/sql_connection.h"

#include <optional>
#include <string>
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

/// How a SQLite table's row id is named: in table pages, sort orders and row keys (`key`:
/// "__rowid__", or "__rowid_2__" and on when a column bears that name) and in statements (`sql`:
/// rowid, _rowid_ or oid, the first that no column takes over).
struct RowIdName {
    std::string key;
    std::string sql;
};

/// The row-id names of a SQLite table with these columns; none when its columns take over every
/// SQL name of the row id, so that only its own key can name a row.
std::optional<RowIdName> sqlite_rowid_name(std::vector<ColumnInfo> const& columns);

/// The stand-in column for SQLite's row id, shown first on pages of tables without a key.
ColumnInfo rowid_column_info(RowIdName const& rowid);

/// The table's columns in table order, with their primary-key flags, from the catalogue; the
/// table's name is bound or escaped, never pasted in. A table that does not exist has none.
Result<std::vector<ColumnInfo>> table_columns(SqlConnection& connection, std::string_view table);

} // namespace velmora
