#pragma once

#include "base/result.h"
#include "db/query_result.h"
#include "db/sql/sql_connection.h"
#include "db/sql/statement_values.h"

#include <string_view>

namespace velmora {

/// Opens the connection's SQLite file (resolved against the project folder), never creating
/// it; read-only access opens it read-only.
Result<SqlConnection> open_sqlite_connection(DbTarget const& target, DbAccess access);

/// Runs exactly one statement with the values bound, as text or NULL, to its parameters in
/// order (the number of values must match the statement's parameters), handing its rows to
/// the sink as they are stepped.
Status run_sqlite_query(sqlite3* database, std::string_view text, StatementValues const& values, QueryResultSink& sink);

} // namespace velmora
