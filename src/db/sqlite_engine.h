#pragma once

#include "base/result.h"
#include "db/query_result.h"
#include "db/sql_connection.h"

#include <string_view>

namespace velmora {

/// Opens the connection's SQLite file (resolved against the project folder), never creating
/// it; read-only access opens it read-only.
Result<SqlConnection> open_sqlite_connection(DbTarget const& target, DbAccess access);

/// Runs exactly one statement, with no values bound.
Result<QueryResult> run_sqlite_query(sqlite3* database, std::string_view text);

} // namespace velmora
