#include "db/find_db_connection.h"

#include "lib/app_state.h"
#include "secrets/passwords.h"

#include <algorithm>

namespace velmora {

Result<DbTarget> find_db_connection(AppState& state, std::string_view team, std::string_view conn)
{
    DbConn saved_conn;
    std::string project_dir;
    {
        auto config = state.config.lock();
        auto const* project = find_project(*config, team);
        if (!project)
            return make_error("ไม่พบโปรเจกต์");
        auto saved = std::find_if(project->dbs.begin(), project->dbs.end(),
            [&](DbConn const& candidate) { return candidate.id == conn || candidate.name == conn; });
        if (saved == project->dbs.end())
            return make_error("ไม่พบการเชื่อมต่อฐานข้อมูล");
        saved_conn = *saved;
        project_dir = project->cwd;
    }
    return db_target_with_password(state, std::move(saved_conn), std::move(project_dir));
}

DbTarget db_target_with_password(AppState& state, DbConn conn, std::string project_dir)
{
    // A SQLite file takes no password, so its operations never wait for the keyring.
    std::optional<std::string> password;
    if (conn.kind.engine() != DbEngine::Sqlite)
        password = state.passwords.get(*open_secret_store(state.data_dir), conn.id, &conn);
    return DbTarget { .conn = std::move(conn), .password = std::move(password), .project_dir = std::move(project_dir) };
}

} // namespace velmora
