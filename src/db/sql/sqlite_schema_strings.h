#pragma once

#include "base/result.h"

#include <memory>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora {

struct SqliteStatementFinalizer {
    void operator()(sqlite3_stmt* statement) const;
};
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteStatementFinalizer>;

/// Keeps a connection reading double-quoted strings while the statement prepared under it lives
/// (SQLite prepares a statement again under the connection's settings of the moment whenever it
/// must), and reads double quotes as names only again once dropped.
class SqliteStringReading {
public:
    SqliteStringReading() = default;
    explicit SqliteStringReading(sqlite3* database);
    ~SqliteStringReading();
    SqliteStringReading(SqliteStringReading&& other) noexcept;
    SqliteStringReading& operator=(SqliteStringReading&&) = delete;
    SqliteStringReading(SqliteStringReading const&) = delete;
    SqliteStringReading& operator=(SqliteStringReading const&) = delete;

private:
    sqlite3* m_database { nullptr };
};

/// One prepared statement, the text after it, and the reading it was prepared under (last, so
/// that it ends after the statement).
struct PreparedSqliteStatement {
    SqliteStringReading reading;
    SqliteStatement statement;
    char const* tail { nullptr };
};

/// Prepares the first statement of `text`. Every connection is opened reading double quotes as
/// names only, so that a table editor's quoted column that no longer exists is an error rather
/// than a string. A file's schema may still hold the strings that older SQLite code wrote in
/// double quotes (a view `WHERE status = "paid"`), which SQLite itself, and its shell, read as
/// strings. A statement that fails for want of a column is prepared once more reading such
/// strings, and kept so when every double-quoted name SQLite took for a string there came from
/// the schema; one spelled in the statement's own text still fails as "no such column".
Result<PreparedSqliteStatement> prepare_sqlite_statement(sqlite3* database, std::string_view text);

/// Has the connection read double-quoted strings as SQLite's shell reads them, in the text of
/// each statement too: for a member's read, where a string is harmless, since what the read may
/// do is decided on what SQLite resolves (`allow_only_reads`).
Status read_double_quoted_strings(sqlite3* database);

} // namespace velmora
