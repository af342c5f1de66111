#include "lib/dispatcher/database_commands.h"

#include "db/connection_overview.h"
#include "db/mongo_browser.h"
#include "db/redis_browser.h"
#include "db/row_edit.h"
#include "db/run_query.h"
#include "db/table_browse.h"
#include "lib/app_state.h"
#include "lib/db_thread.h"
#include "secrets/passwords.h"

namespace velmora {
namespace {

Result<Json> set_password_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto conn = TRY(context.args().text("conn"));
    auto password = TRY(context.args().text("password"));
    TRY(state->passwords.set(*open_secret_store(state->data_dir), conn, password));
    return Json(nullptr);
}

Result<Json> has_password_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto conn = TRY(context.args().text("conn"));
    return Json(state->passwords.get(*open_secret_store(state->data_dir), conn).has_value());
}

// What every database command reads first: the shared state, the project and the connection.
struct DbCall {
    std::shared_ptr<AppState> state;
    std::string team;
    std::string conn;
};

Result<DbCall> read_connection(CommandContext& context)
{
    auto state = TRY(context.state());
    auto team = TRY(context.args().text("team"));
    auto conn = TRY(context.args().text("conn"));
    return DbCall { std::move(state), std::move(team), std::move(conn) };
}

// Runs `operation(state, team, conn, arguments...)` on a fresh thread that owns its own
// reference to the state and copies of the arguments; the task waits for its one result.
// Arguments are all read before this, so a bad one starts no thread and touches no connection.
template<typename Operation, typename... Arguments>
Result<Json> on_db_thread(DbCall call, Operation operation, Arguments... arguments)
{
    return run_on_thread_2mib<Json>(std::function<Result<Json>()>(
        [call = std::move(call), operation, ... arguments = std::move(arguments)] {
            return operation(*call.state, call.team, call.conn, arguments...);
        }));
}

// A done edit answers null.
Result<Json> edit_redis_key(AppState& state, std::string_view team, std::string_view conn, std::string_view action,
    std::string_view key, std::string_view field, std::string_view value)
{
    TRY(redis_edit_key(state, team, conn, action, key, field, value));
    return Json(nullptr);
}

Result<Json> test_command(CommandContext& context)
{
    return on_db_thread(TRY(read_connection(context)), test_connection);
}

Result<Json> objects_command(CommandContext& context)
{
    return on_db_thread(TRY(read_connection(context)), db_objects_body);
}

Result<Json> table_command(CommandContext& context)
{
    auto call = TRY(read_connection(context));
    auto const& args = context.args();
    TablePageRequest request;
    request.table = TRY(args.text("table"));
    request.offset = TRY(args.unsigned_integer("offset"));
    request.limit = TRY(args.unsigned_integer("limit"));
    request.order = TRY(args.text("order"));
    request.desc = TRY(args.boolean("desc"));
    request.filter = TRY(args.text("filter"));
    request.known_total = TRY(args.optional_unsigned_integer("total"));
    return on_db_thread(call, browse_table, request);
}

Result<Json> exec_command(CommandContext& context)
{
    auto call = TRY(read_connection(context));
    auto text = TRY(context.args().text("text"));
    return on_db_thread(call, run_query, text, DbAccess::ReadWrite);
}

Result<Json> update_cell_command(CommandContext& context)
{
    auto call = TRY(read_connection(context));
    auto const& args = context.args();
    auto table = TRY(args.text("table"));
    auto key = TRY(args.value("key"));
    auto column = TRY(args.text("column"));
    auto value = TRY(args.value("value"));
    return on_db_thread(call, update_cell, table, key, column, value);
}

Result<Json> delete_row_command(CommandContext& context)
{
    auto call = TRY(read_connection(context));
    auto table = TRY(context.args().text("table"));
    auto key = TRY(context.args().value("key"));
    return on_db_thread(call, delete_row, table, key);
}

Result<Json> redis_keys_command(CommandContext& context)
{
    auto call = TRY(read_connection(context));
    auto pattern = TRY(context.args().text("pattern"));
    auto cursor = TRY(context.args().unsigned_integer("cursor"));
    return on_db_thread(call, redis_scan_keys, pattern, cursor);
}

Result<Json> redis_get_command(CommandContext& context)
{
    auto call = TRY(read_connection(context));
    auto key = TRY(context.args().text("key"));
    return on_db_thread(call, redis_get_key, key);
}

Result<Json> redis_edit_command(CommandContext& context)
{
    auto call = TRY(read_connection(context));
    auto const& args = context.args();
    auto action = TRY(args.text("action"));
    auto key = TRY(args.text("key"));
    auto field = TRY(args.text("field"));
    auto value = TRY(args.text("value"));
    return on_db_thread(call, edit_redis_key, action, key, field, value);
}

Result<Json> mongo_find_command(CommandContext& context)
{
    auto call = TRY(read_connection(context));
    auto const& args = context.args();
    auto collection = TRY(args.text("collection"));
    auto filter = TRY(args.text("filter"));
    auto skip = TRY(args.unsigned_integer("skip"));
    auto limit = TRY(args.signed_integer("limit"));
    return on_db_thread(call, mongo_find, collection, filter, skip, limit);
}

Result<Json> mongo_save_command(CommandContext& context)
{
    auto call = TRY(read_connection(context));
    auto collection = TRY(context.args().text("collection"));
    auto doc = TRY(context.args().text("doc"));
    return on_db_thread(call, save_document, collection, doc);
}

Result<Json> mongo_delete_command(CommandContext& context)
{
    auto call = TRY(read_connection(context));
    auto collection = TRY(context.args().text("collection"));
    auto id = TRY(context.args().value("id"));
    return on_db_thread(call, delete_document, collection, id);
}

// Connection passwords run inside the call; every database operation runs as a task, and each
// handler runs its operation on a thread of its own (run_on_thread_2mib in lib/db_thread.h).
constexpr CommandRoute routes[] = {
    { "db_set_password", RunsOn::Call, set_password_command },
    { "db_has_password", RunsOn::Call, has_password_command },
    { "db_test", RunsOn::Task, test_command },
    { "db_objects", RunsOn::Task, objects_command },
    { "db_table", RunsOn::Task, table_command },
    { "db_exec", RunsOn::Task, exec_command },
    { "db_update_cell", RunsOn::Task, update_cell_command },
    { "db_delete_row", RunsOn::Task, delete_row_command },
    { "db_redis_keys", RunsOn::Task, redis_keys_command },
    { "db_redis_get", RunsOn::Task, redis_get_command },
    { "db_redis_edit", RunsOn::Task, redis_edit_command },
    { "db_mongo_find", RunsOn::Task, mongo_find_command },
    { "db_mongo_save", RunsOn::Task, mongo_save_command },
    { "db_mongo_delete", RunsOn::Task, mongo_delete_command },
};

} // namespace

std::span<CommandRoute const> database_command_routes()
{
    return routes;
}

} // namespace velmora
