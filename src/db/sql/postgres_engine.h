#pragma once

#include "base/result.h"
#include "db/query_result.h"
#include "db/sql/sql_connection.h"
#include "db/sql/statement_values.h"

#include <string_view>

namespace velmora {

/// Connects (8 s connect limit) and switches standard-conforming strings on. With TLS asked
/// for, a server that accepts TLS must prove its certificate and host name; only one that
/// declines TLS is spoken to in plain text.
Result<SqlConnection> open_postgres_connection(DbTarget const& target, DbAccess access);

/// The role a connection logs in as: its user, or "postgres" when it names none.
std::string postgres_login_name(DbConn const& conn);

/// Runs the text and hands each result's rows to the sink as they arrive (a later result
/// replaces an earlier one). Read-write texts use the simple protocol (several statements
/// allowed); a read-only text runs as exactly one statement inside a read-only transaction that
/// is always rolled back, or inside the one `begin_postgres_read_batch` holds open.
Status run_postgres_query(pg_conn* connection, DbAccess access, std::string_view text, QueryResultSink& sink);

/// Runs exactly one statement with the values bound as text (none as NULL) to its "$1", "$2"
/// ... parameters, inside a read-only transaction for read-only access. A value cannot hold a
/// NUL character, which PostgreSQL text never holds: the caller removes it.
Status run_postgres_query(pg_conn* connection, DbAccess access, std::string_view text, StatementValues const& values,
    QueryResultSink& sink);

/// Runs one read-only statement, like `run_postgres_query`, such that no row larger than
/// `row_bytes` reaches the client: a SELECT, VALUES, TABLE or WITH runs inside a query that
/// cuts each cell to an equal share of `row_bytes` (never more than `useful_chars`
/// characters, all a reader can see), keeping its text form and NULLs; EXPLAIN and SHOW run as
/// they are. Rows only: libpq still reads an error, a notice or a plan whole, whatever its size,
/// so a member's read runs in a member reader process under a kernel memory limit.
Status run_postgres_bounded_read(pg_conn* connection, std::string_view text, QueryResultSink& sink, size_t row_bytes,
    size_t useful_chars);

/// Opens one read-only transaction for the read-only statements that follow, which then run in
/// it instead of each in its own (two round trips fewer per statement); `end_postgres_read_batch`
/// rolls it back. A failure to open it leaves each statement its own transaction.
void begin_postgres_read_batch(pg_conn* connection);
void end_postgres_read_batch(pg_conn* connection);

} // namespace velmora
