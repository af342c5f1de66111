#include "db/find_db_connection.h"

#include "lib/app_state.h"
#include "secrets/passwords.h"

#include <algorithm>

namespace velmora {

Result<DbTarget> find_db_connection(AppState& state, std::string_view team, std::string_view conn)
{
    DbTarget target;
    {
        auto config = state.config.lock();
        auto project = std::find_if(config->teams.begin(), config->teams.end(),
            [&](Team const& candidate) { return candidate.id == team; });
        if (project == config->teams.end())
            return make_error("ไม่พบโปรเจกต์");
        auto saved = std::find_if(project->dbs.begin(), project->dbs.end(),
            [&](DbConn const& candidate) { return candidate.id == conn || candidate.name == conn; });
        if (saved == project->dbs.end())
            return make_error("ไม่พบการเชื่อมต่อฐานข้อมูล");
        target.conn = *saved;
        target.project_dir = project->cwd;
    }
    auto store = open_secret_store(state.data_dir);
    target.password = get_secret(*store, target.conn.id);
    return target;
}

} // namespace velmora
