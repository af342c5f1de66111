/*
 * Dispatches one SQL text to the runner for the connection's engine, passing that engine's own
 * handle; only PostgreSQL's runner also receives the access mode.
 */
#include "db/run_sql_query.h"

#include "db/mysql_engine.h"
#include "db/postgres_engine.h"
#include "db/sqlite_engine.h"

namespace velmora {

Result<QueryResult> run_sql_query(SqlConnection& connection, std::string_view text)
{
    switch (connection.engine()) {
    case SqlEngine::Sqlite:
        return run_sqlite_query(connection.sqlite_handle(), text);
    case SqlEngine::Mysql:
        return run_mysql_query(connection.mysql_handle(), text);
    case SqlEngine::Postgres:
        return run_postgres_query(connection.postgres_handle(), connection.access(), text);
    }
    // Reached only when the engine matches none of the cases above.
    return make_error("unknown SQL engine");
}

} // namespace velmora
