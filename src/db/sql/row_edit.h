#pragma once

#include "base/json.h"
#include "base/result.h"
#include "db/sql/sql_connection.h"
#include "db/sql/statement_values.h"
#include "db/sql/table_columns.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

struct AppState;

/// The WHERE condition that names one row, and the values of its placeholders.
struct RowCondition {
    std::string where;
    StatementValues values;
};

/// A row key (column name to cell value, in the key's order) as "col = ?" conditions joined by
/// " AND ", "col IS NULL" for a null cell, and the row id's SQL name for its key name when
/// `rowid` is given (SQLite). An empty key fails with the text that the table has no primary key.
Result<RowCondition> row_key_where(SqlEngine engine, Json const& key, std::optional<RowIdName> const& rowid);

/// A JSON value as a statement value: null is NULL, a string its text, anything else its
/// compact JSON text (42, true, [1,2]).
std::optional<std::string> statement_text(Json const& value);

/// Sets one cell of the row `key` names on a read-write connection; 1 when exactly one row was
/// matched. Any other count fails with the text that asks to reload, and the change stands.
Result<Json> update_cell(AppState& state, std::string_view team, std::string_view conn, std::string_view table,
    Json const& key, std::string_view column, Json const& value);

/// Deletes the row `key` names; the number of rows the engine reports deleted (0 included).
Result<Json> delete_row(AppState& state, std::string_view team, std::string_view conn, std::string_view table,
    Json const& key);

} // namespace velmora
