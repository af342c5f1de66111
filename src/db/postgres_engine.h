#pragma once

#include "base/result.h"
#include "db/query_result.h"
#include "db/sql_connection.h"

#include <string_view>

namespace velmora {

/// Connects (8 s connect limit) and switches standard-conforming strings on. With TLS asked
/// for, a server that accepts TLS must prove its certificate and host name; only one that
/// declines TLS is spoken to in plain text.
Result<SqlConnection> open_postgres_connection(DbTarget const& target, DbAccess access);

/// Runs the text and keeps the last result's rows. Read-write texts use the simple protocol
/// (several statements allowed); a read-only text runs as exactly one statement inside a
/// read-only transaction that is always rolled back.
Result<QueryResult> run_postgres_query(pg_conn* connection, DbAccess access, std::string_view text);

} // namespace velmora
