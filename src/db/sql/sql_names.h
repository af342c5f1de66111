#pragma once

#include "db/sql/sql_connection.h"

#include <string>
#include <string_view>

namespace velmora {

/// A name as one identifier of the engine: MySQL between backquotes, SQLite and PostgreSQL
/// between double quotes, the quote character doubled inside. Any text is safe to pass.
std::string quote_ident(SqlEngine engine, std::string_view name);

/// A PostgreSQL table: its schema and its own name, apart.
struct PostgresTableName {
    std::string schema;
    std::string table;
};

/// The PostgreSQL table a reference names, as the table list writes references: "table" in the
/// schema "public", "schema.table" elsewhere (up to the first "."), and, where a name holds a
/// "." or a double quote, that part between double quotes with inner quotes doubled
/// ("s.t" is the public table s.t, "a.b".c the table c of the schema a.b). A reference with a
/// double quote that does not read that way is taken by the first "." alone.
PostgresTableName postgres_table_name(std::string_view reference);

/// The reference under which the table list shows a PostgreSQL table; `postgres_table_name`
/// reads it back to the same schema and table.
std::string postgres_table_reference(std::string_view schema, std::string_view table);

/// A table reference for a statement. On PostgreSQL the schema and the table of
/// `postgres_table_name`, each quoted; on SQLite and MySQL the whole name is one identifier.
std::string quote_table_name(SqlEngine engine, std::string_view name);

/// The hidden column that stands for SQLite's row id in table pages, sort orders and row keys,
/// when no column of the table bears this name.
inline constexpr std::string_view rowid_column = "__rowid__";

} // namespace velmora
