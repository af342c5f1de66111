#pragma once

#include "base/result.h"
#include "db/db_target.h"
#include "db/sql/sqlite_file.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

struct sqlite3;
struct st_mysql;
struct pg_conn;

namespace velmora {

enum class SqlEngine { Sqlite, Mysql, Postgres };

/// Whether an operation may change the database. Read-only is enforced by the engine itself:
/// SQLite opens the file read-only, MySQL runs a read-only session, PostgreSQL runs each text
/// inside a read-only transaction.
enum class DbAccess { ReadWrite, ReadOnly };

/// What MySQL reports as the rows a write affected: the rows it changed (its default, and what
/// its own client shows) or the rows it matched. A one-row edit checks the matched rows, since
/// writing a cell's own value again changes nothing and is still the one row it meant.
enum class RowCount { Changed, Matched };

struct SqliteCloser {
    void operator()(sqlite3*) const;
};
struct MysqlCloser {
    void operator()(st_mysql*) const;
};
struct PostgresCloser {
    void operator()(pg_conn*) const;
};

/// An open connection to one SQL engine, owned by the one operation (and thread) that opened
/// it; the connection closes when this is dropped.
class SqlConnection {
public:
    SqlConnection(std::unique_ptr<sqlite3, SqliteCloser>, DbAccess, SqliteFile);
    SqlConnection(std::unique_ptr<st_mysql, MysqlCloser>, DbAccess);
    SqlConnection(std::unique_ptr<pg_conn, PostgresCloser>, DbAccess);

    SqlEngine engine() const { return m_engine; }
    DbAccess access() const { return m_access; }

    /// The client handle of the engine this connection speaks; null for the other engines.
    sqlite3* sqlite_handle() const { return m_sqlite.get(); }
    st_mysql* mysql_handle() const { return m_mysql.get(); }
    pg_conn* postgres_handle() const { return m_postgres.get(); }

    /// The file a SQLite connection opened; nothing on the other engines.
    std::optional<SqliteFile> sqlite_file() const { return m_sqlite_file; }

    /// Ties the connection to the cancel standing for its work (its watch's): once that is
    /// set, no further statement is sent. A cancel reaches only the statement running on the
    /// server; without this, one landing between two statements of a table page would let the
    /// next run to its end.
    void refuse_statements_after(std::shared_ptr<std::atomic<bool> const> cancel) { m_cancel = std::move(cancel); }
    bool cancelled() const { return m_cancel && m_cancel->load(); }

    /// What stops the statement now running on the server without ending the work, set by the
    /// connection's watch where the engine needs one (MySQL: KILL QUERY from a second session)
    /// and emptied when the watch goes; a read whose answer needs no more rows calls
    /// `stop_running_statement` instead of reading the rest.
    void stop_statement_with(std::shared_ptr<std::function<void()> const> stop) { m_stop_statement = std::move(stop); }
    void stop_running_statement() const
    {
        if (m_stop_statement && *m_stop_statement)
            (*m_stop_statement)();
    }

private:
    SqlEngine m_engine;
    DbAccess m_access;
    std::unique_ptr<sqlite3, SqliteCloser> m_sqlite;
    std::optional<SqliteFile> m_sqlite_file;
    std::unique_ptr<st_mysql, MysqlCloser> m_mysql;
    std::unique_ptr<pg_conn, PostgresCloser> m_postgres;
    std::shared_ptr<std::atomic<bool> const> m_cancel;
    std::shared_ptr<std::function<void()> const> m_stop_statement;
};

/// Opens the connection's engine (SQLite, MySQL or PostgreSQL) with its defaults, time-outs and TLS rules; any other kind fails with the unsupported-kind text.
Result<SqlConnection> open_sql_connection(DbTarget const& target, DbAccess access, RowCount count = RowCount::Changed);

} // namespace velmora
