#include "db/sql/sqlite_engine.h"

#include <filesystem>
#include <sqlite3.h>
#include <sys/stat.h>

namespace velmora {

void SqliteCloser::operator()(sqlite3* database) const { sqlite3_close_v2(database); }

namespace {

std::filesystem::path resolve_database_path(DbTarget const& target)
{
    std::string const& path = target.conn.path;
    if (path.starts_with('/'))
        return path;
    if (path.empty())
        return target.project_dir;
    return std::filesystem::path(target.project_dir) / path;
}

} // namespace

Result<SqlConnection> open_sqlite_connection(DbTarget const& target, DbAccess access)
{
    auto path = resolve_database_path(target);
    // "Cannot report on it" covers a missing file and an unreadable parent folder alike. The
    // same look names the file for the owner's writes (`OwnerFileWrite`), at no further cost.
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0)
        return make_error("ไม่พบไฟล์ฐานข้อมูล " + path.string());

    // Never SQLITE_OPEN_CREATE: a mistyped path must not leave an empty database behind.
    int flags = SQLITE_OPEN_URI | (access == DbAccess::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    sqlite3* raw = nullptr;
    int status = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    std::unique_ptr<sqlite3, SqliteCloser> database(raw);
    if (status != SQLITE_OK)
        return make_error(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(status));

    status = sqlite3_busy_timeout(database.get(), 4000);
    // A double-quoted name that matches no column must be an error, not a string literal:
    // the table editor quotes column names that way and relies on it, and the owner's own
    // statements read the same. Strings the file's schema wrote so are read as SQLite reads
    // them, statement by statement (`prepare_sqlite_statement`).
    if (status == SQLITE_OK)
        status = sqlite3_db_config(database.get(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    if (status == SQLITE_OK)
        status = sqlite3_db_config(database.get(), SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    if (status != SQLITE_OK)
        return make_error(sqlite3_errmsg(database.get()));
    return SqlConnection(std::move(database), access, SqliteFile { file.st_dev, file.st_ino });
}

} // namespace velmora
