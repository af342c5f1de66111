#include "lib/dispatcher/database_commands.h"

#include "lib/app_state.h"
#include "lib/dispatcher/not_built.h"
#include "secrets/passwords.h"

namespace velmora {
namespace {

Result<Json> set_password_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto conn = TRY(context.args().text("conn"));
    auto password = TRY(context.args().text("password"));
    auto store = open_secret_store(state->data_dir);
    TRY(db_set_password(*store, conn, password));
    return Json(nullptr);
}

Result<Json> has_password_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto conn = TRY(context.args().text("conn"));
    auto store = open_secret_store(state->data_dir);
    return Json(db_has_password(*store, conn));
}

// Connection passwords run inside the call; every database operation runs as a task, and the
// handlers run each operation on a thread of its own (run_on_thread_2mib in lib/db_thread.h).
constexpr CommandRoute routes[] = {
    { "db_set_password", RunsOn::Call, set_password_command },
    { "db_has_password", RunsOn::Call, has_password_command },
    { "db_test", RunsOn::Task, not_built },
    { "db_objects", RunsOn::Task, not_built },
    { "db_table", RunsOn::Task, not_built },
    { "db_exec", RunsOn::Task, not_built },
    { "db_update_cell", RunsOn::Task, not_built },
    { "db_delete_row", RunsOn::Task, not_built },
    { "db_redis_keys", RunsOn::Task, not_built },
    { "db_redis_get", RunsOn::Task, not_built },
    { "db_redis_edit", RunsOn::Task, not_built },
    { "db_mongo_find", RunsOn::Task, not_built },
    { "db_mongo_save", RunsOn::Task, not_built },
    { "db_mongo_delete", RunsOn::Task, not_built },
};

} // namespace

std::span<CommandRoute const> database_command_routes()
{
    return routes;
}

} // namespace velmora
