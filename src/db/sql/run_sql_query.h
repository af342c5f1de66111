#pragma once

#include "base/result.h"
#include "db/query_result.h"
#include "db/sql/sql_connection.h"
#include "db/sql/statement_values.h"

#include <string_view>

namespace velmora {

/// Runs one SQL text, unchanged, on the open connection and hands its rows to the sink as the
/// engine reads them (the sink keeps at most `query_row_cap`); failures are the engine
/// client's error texts. A failed run leaves the sink holding a partial result to be dropped.
Status run_sql_query(SqlConnection& connection, std::string_view text, QueryResultSink& sink);

/// `run_sql_query` gathering the result as values, for results the application reads itself.
Result<QueryResult> run_sql_query(SqlConnection& connection, std::string_view text);

/// Runs one statement whose "?" placeholders take the values in order, never as SQL text of
/// their own: SQLite and PostgreSQL bind them, MySQL gets them as literals escaped by its client
/// for this connection. For catalogue look-ups of names that come from the page.
Result<QueryResult> run_sql_query(SqlConnection& connection, std::string_view statement, StatementValues const& values);

/// Runs the next read-only statements of a read-only connection in one read-only transaction
/// until dropped (PostgreSQL, where each would otherwise open and roll back its own: a table
/// page's statements then cost two round trips each fewer); SQLite and MySQL read as they do.
class SqlReadBatch {
public:
    explicit SqlReadBatch(SqlConnection& connection);
    ~SqlReadBatch();
    SqlReadBatch(SqlReadBatch const&) = delete;
    SqlReadBatch& operator=(SqlReadBatch const&) = delete;

private:
    pg_conn* m_postgres { nullptr };
};

/// Runs one write statement with the values bound to its "?" placeholders (SQLite bound
/// parameters, a MySQL server-side prepared statement, PostgreSQL parameters); the number of
/// rows the engine reports affected.
Result<uint64_t> execute_with_values(SqlConnection& connection, std::string_view statement, StatementValues const& values);

} // namespace velmora
