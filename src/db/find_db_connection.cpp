#include "db/find_db_connection.h"

#include <algorithm>

namespace velmora {

Result<DbTarget> find_db_connection(DbHost& host, std::string_view team, std::string_view conn)
{
    std::optional<DbConn> saved_conn;
    std::string project_dir;
    bool found_project = host.read_project(team, [&](std::vector<DbConn> const& dbs, std::string const& folder) {
        auto saved = std::find_if(dbs.begin(), dbs.end(),
            [&](DbConn const& candidate) { return candidate.id == conn || candidate.name == conn; });
        if (saved == dbs.end())
            return;
        saved_conn = *saved;
        project_dir = folder;
    });
    if (!found_project)
        return make_error("ไม่พบโปรเจกต์");
    if (!saved_conn)
        return make_error("ไม่พบการเชื่อมต่อฐานข้อมูล");
    return db_target_with_password(host, std::move(*saved_conn), std::move(project_dir));
}

DbTarget db_target_with_password(DbHost& host, DbConn conn, std::string project_dir)
{
    // A SQLite file takes no password, so its operations never wait for the keyring.
    std::optional<std::string> password;
    if (conn.kind.engine() != DbEngine::Sqlite)
        password = host.stored_password(conn);
    return DbTarget { .conn = std::move(conn), .password = std::move(password), .project_dir = std::move(project_dir) };
}

} // namespace velmora
