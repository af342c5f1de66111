#pragma once

#include "db/sql_connection.h"

#include <string>
#include <string_view>

namespace velmora {

/// A name as one identifier of the engine: MySQL between backquotes, SQLite and PostgreSQL
/// between double quotes, the quote character doubled inside. Any text is safe to pass.
std::string quote_ident(SqlEngine engine, std::string_view name);

/// A table reference. On PostgreSQL a dotted name is a schema (up to the first ".") and a table
/// (the rest, later dots included); on SQLite and MySQL the whole name is one identifier.
std::string quote_table_name(SqlEngine engine, std::string_view name);

/// The schema and table a name stands for on PostgreSQL: "public" without a ".".
std::pair<std::string, std::string> postgres_schema_and_table(std::string_view name);

/// The column a row key or a sort names: the SQLite row id for "__rowid__" (written `rowid`,
/// unquoted, on every engine), otherwise the quoted name.
std::string key_column(SqlEngine engine, std::string_view name);

/// The hidden column that stands for SQLite's row id in table pages and row keys.
inline constexpr std::string_view rowid_column = "__rowid__";

} // namespace velmora
