/*
 * Builds a SqlConnection for each engine: each constructor keeps the engine tag, the access mode
 * and only its own client handle, leaving the others null. open_sql_connection picks the opener by
 * the target's database kind.
 */
#include "db/sql/sql_connection.h"

#include "db/sql/mysql_engine.h"
#include "db/sql/postgres_engine.h"
#include "db/sql/sqlite_engine.h"

namespace velmora {

// Only SQLite also keeps the file it opened, which sqlite_file returns.
SqlConnection::SqlConnection(std::unique_ptr<sqlite3, SqliteCloser> database, DbAccess access, SqliteFile file)
    : m_engine(SqlEngine::Sqlite), m_access(access), m_sqlite(std::move(database)), m_sqlite_file(file)
{
}

SqlConnection::SqlConnection(std::unique_ptr<st_mysql, MysqlCloser> mysql, DbAccess access)
    : m_engine(SqlEngine::Mysql), m_access(access), m_mysql(std::move(mysql))
{
}

SqlConnection::SqlConnection(std::unique_ptr<pg_conn, PostgresCloser> connection, DbAccess access)
    : m_engine(SqlEngine::Postgres), m_access(access), m_postgres(std::move(connection))
{
}

Result<SqlConnection> open_sql_connection(DbTarget const& target, DbAccess access, RowCount count)
{
    switch (target.conn.kind.engine()) {
    case DbEngine::Sqlite:
        return open_sqlite_connection(target, access);
    case DbEngine::Mysql:
        // Only MySQL takes the row count, since it alone reports changed or matched rows.
        return open_mysql_connection(target, access, count);
    case DbEngine::Postgres:
        return open_postgres_connection(target, access);
    // Kinds without a SQL engine fall through to the unsupported-kind error, which names the kind
    // by its text.
    case DbEngine::Redis:
    case DbEngine::Mongodb:
    case DbEngine::Unknown:
        break;
    }
    return make_error("ชนิดฐานข้อมูล " + target.conn.kind.text() + " ไม่รองรับในมุมมองตาราง");
}

} // namespace velmora
