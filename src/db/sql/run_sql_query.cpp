#include "db/sql/run_sql_query.h"

#include "db/query_bounds.h"
#include "db/sql/mysql_engine.h"
#include "db/sql/postgres_engine.h"
#include "db/sql/sqlite_engine.h"

#include <algorithm>

namespace velmora {
namespace {

std::string postgres_numbered(std::string_view statement)
{
    return replace_placeholders(statement, [](size_t index) { return "$" + std::to_string(index + 1); });
}

// PostgreSQL text cannot hold a NUL character; the value keeps everything else.
StatementValues without_nul(StatementValues values)
{
    for (auto& value : values) {
        if (value)
            std::erase(*value, '\0');
    }
    return values;
}

std::string mysql_with_literals(st_mysql* mysql, std::string_view statement, StatementValues const& values)
{
    return replace_placeholders(statement, [&](size_t index) {
        if (index >= values.size() || !values[index])
            return std::string("NULL");
        return mysql_literal(mysql, *values[index]);
    });
}

// Whether the statement may go to the server: not once the work it belongs to was cancelled,
// and not cut short. SQLite and libpq read a statement text only up to its first NUL character
// and would run the part before it as if it were all ("DELETE FROM t\0 WHERE id = 1" deletes
// every row), so such a text is refused whole. MySQL takes the text with its length and judges
// it itself.
Status may_send(SqlConnection const& connection, std::string_view statement)
{
    if (connection.cancelled())
        return make_error(cancelled_text);
    if (connection.engine() != SqlEngine::Mysql && statement.find('\0') != std::string_view::npos)
        return make_error("คำสั่ง SQL มีอักขระ NUL จึงรันไม่ได้");
    return Ok {};
}

Status run_with_values(SqlConnection& connection, std::string_view statement, StatementValues const& values,
    QueryResultSink& sink)
{
    TRY(may_send(connection, statement));
    switch (connection.engine()) {
    case SqlEngine::Sqlite:
        return run_sqlite_query(connection.sqlite_handle(), statement, values, sink);
    case SqlEngine::Mysql:
        return run_mysql_query(connection.mysql_handle(), mysql_with_literals(connection.mysql_handle(), statement, values),
            sink);
    case SqlEngine::Postgres:
        return run_postgres_query(connection.postgres_handle(), connection.access(), postgres_numbered(statement),
            without_nul(values), sink);
    }
    return make_error("unknown SQL engine");
}

} // namespace

Status run_sql_query(SqlConnection& connection, std::string_view text, QueryResultSink& sink)
{
    TRY(may_send(connection, text));
    switch (connection.engine()) {
    case SqlEngine::Sqlite:
        return run_sqlite_query(connection.sqlite_handle(), text, {}, sink);
    case SqlEngine::Mysql:
        // Like PostgreSQL's read-only statement, a read-only session's statement is stopped once
        // its answer is complete: nothing after it can be lost.
        if (connection.access() == DbAccess::ReadOnly)
            return run_mysql_query(connection.mysql_handle(), text, sink, [&] { connection.stop_running_statement(); });
        return run_mysql_query(connection.mysql_handle(), text, sink);
    case SqlEngine::Postgres:
        return run_postgres_query(connection.postgres_handle(), connection.access(), text, sink);
    }
    return make_error("unknown SQL engine");
}

Result<QueryResult> run_sql_query(SqlConnection& connection, std::string_view text)
{
    QueryResultCollector collector;
    TRY(run_sql_query(connection, text, collector));
    return collector.take();
}

Result<QueryResult> run_sql_query(SqlConnection& connection, std::string_view statement, StatementValues const& values)
{
    QueryResultCollector collector;
    TRY(run_with_values(connection, statement, values, collector));
    return collector.take();
}

SqlReadBatch::SqlReadBatch(SqlConnection& connection)
{
    if (connection.engine() != SqlEngine::Postgres || connection.access() != DbAccess::ReadOnly || connection.cancelled())
        return;
    m_postgres = connection.postgres_handle();
    begin_postgres_read_batch(m_postgres);
}

SqlReadBatch::~SqlReadBatch()
{
    if (m_postgres)
        end_postgres_read_batch(m_postgres);
}

Result<uint64_t> execute_with_values(SqlConnection& connection, std::string_view statement, StatementValues const& values)
{
    TRY(may_send(connection, statement));
    switch (connection.engine()) {
    case SqlEngine::Sqlite: {
        auto result = TRY(run_sql_query(connection, statement, values));
        return result.affected.value_or(0);
    }
    case SqlEngine::Mysql:
        return execute_mysql_statement(connection.mysql_handle(), statement, values);
    case SqlEngine::Postgres: {
        auto result = TRY(run_sql_query(connection, statement, values));
        return result.affected.value_or(0);
    }
    }
    return make_error("unknown SQL engine");
}

} // namespace velmora
