#include "lib/dispatcher/database_commands.h"

#include "bridge/app_state_db_host.h"
#include "config/record_reader.h"
#include "db/connection_overview.h"
#include "db/find_db_connection.h"
#include "db/mongo/mongo_browser.h"
#include "db/redis/redis_browser.h"
#include "db/sql/row_edit.h"
#include "db/run_query.h"
#include "db/sql/table_browse.h"
#include "lib/app_state.h"
#include "lib/db_thread.h"
#include "secrets/passwords.h"

#include <type_traits>

namespace velmora {
namespace {

// The saved connection with this id in any project, which a password is bound to.
std::optional<DbConn> saved_connection(AppState& state, std::string_view id)
{
    auto config = state.config.lock();
    for (auto const& team : config->teams) {
        for (auto const& conn : team.dbs) {
            if (conn.id == id)
                return conn;
        }
    }
    return std::nullopt;
}

// The page sends the connection record it is about to save ("db"), since the password is stored
// before the record: the password is bound to the address being saved, not the one it replaces.
Result<Json> set_password_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto conn = TRY(context.args().text("conn"));
    auto password = TRY(context.args().text("password"));
    std::optional<DbConn> saved_for;
    if (auto record = context.args().value("db"); record.ok() && !record->is_null()) {
        auto read = deserialize_db_conn({ *record });
        if (read.empty())
            return make_error("ข้อมูลการเชื่อมต่อไม่ถูกต้อง");
        saved_for = read.front();
    } else {
        saved_for = saved_connection(*state, conn);
    }
    TRY(state->passwords.set(*open_secret_store(state->data_dir), conn, password, saved_for ? &*saved_for : nullptr));
    return Json(nullptr);
}

Result<Json> has_password_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto conn = TRY(context.args().text("conn"));
    auto asking = saved_connection(*state, conn);
    return Json(state->passwords.get(*open_secret_store(state->data_dir), conn, asking ? &*asking : nullptr).has_value());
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

template<typename>
struct ResultValue;
template<typename T>
struct ResultValue<Result<T>> {
    using type = T;
};

// Starts `operation(target, arguments...)` on a database thread with its own reference to the
// state and copies of the arguments, and answers the call from there: no thread of the
// application waits for the database. The thread looks the connection up first, since its
// password may wait for the keyring. Arguments are all read before this, so a bad one starts
// no thread and touches no connection.
template<typename Operation, typename... Arguments>
Status on_db_thread(desktop::Reply const& reply, DbCall call, Operation operation, Arguments... arguments)
{
    using Answer = std::invoke_result_t<Operation, DbTarget const&, Arguments&...>;
    run_on_db_thread<typename ResultValue<Answer>::type>(
        [call = std::move(call), operation, ... arguments = std::move(arguments)]() mutable -> Answer {
            AppStateDbHost databases(*call.state);
            auto target = TRY(find_db_connection(databases, call.team, call.conn));
            return operation(target, arguments...);
        },
        [reply](Answer result) {
            // A value, or a value already written as JSON text, which goes out as it is.
            if (result.ok())
                reply.resolve(std::move(result).value());
            else
                reply.reject(result.error().message);
        });
    return Ok {};
}

// A done edit answers null.
Result<Json> edit_redis_key(DbTarget const& target, std::string_view action, std::string_view key, std::string_view field,
    std::string_view value)
{
    TRY(redis_edit_key(target, action, key, field, value));
    return Json(nullptr);
}

// The owner's query box, which may write.
Result<JsonText> run_owner_text(DbTarget const& target, std::string_view text)
{
    return run_query(target, text, DbAccess::ReadWrite);
}

Status test_command(CommandContext& context, desktop::Reply const& reply)
{
    return on_db_thread(reply, TRY(read_connection(context)), test_connection);
}

Status objects_command(CommandContext& context, desktop::Reply const& reply)
{
    return on_db_thread(reply, TRY(read_connection(context)), db_objects_body);
}

Status table_command(CommandContext& context, desktop::Reply const& reply)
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
    return on_db_thread(reply, call, browse_table, request);
}

Status exec_command(CommandContext& context, desktop::Reply const& reply)
{
    auto call = TRY(read_connection(context));
    auto text = TRY(context.args().text("text"));
    return on_db_thread(reply, call, run_owner_text, text);
}

Status update_cell_command(CommandContext& context, desktop::Reply const& reply)
{
    auto call = TRY(read_connection(context));
    auto const& args = context.args();
    auto table = TRY(args.text("table"));
    auto key = TRY(args.value("key"));
    auto column = TRY(args.text("column"));
    auto value = TRY(args.value("value"));
    return on_db_thread(reply, call, update_cell, table, key, column, value);
}

Status delete_row_command(CommandContext& context, desktop::Reply const& reply)
{
    auto call = TRY(read_connection(context));
    auto table = TRY(context.args().text("table"));
    auto key = TRY(context.args().value("key"));
    return on_db_thread(reply, call, delete_row, table, key);
}

Status redis_keys_command(CommandContext& context, desktop::Reply const& reply)
{
    auto call = TRY(read_connection(context));
    auto pattern = TRY(context.args().text("pattern"));
    auto cursor = TRY(context.args().unsigned_integer("cursor"));
    return on_db_thread(reply, call, redis_scan_keys, pattern, cursor);
}

Status redis_get_command(CommandContext& context, desktop::Reply const& reply)
{
    auto call = TRY(read_connection(context));
    auto key = TRY(context.args().text("key"));
    return on_db_thread(reply, call, redis_get_key, key);
}

Status redis_edit_command(CommandContext& context, desktop::Reply const& reply)
{
    auto call = TRY(read_connection(context));
    auto const& args = context.args();
    auto action = TRY(args.text("action"));
    auto key = TRY(args.text("key"));
    auto field = TRY(args.text("field"));
    auto value = TRY(args.text("value"));
    return on_db_thread(reply, call, edit_redis_key, action, key, field, value);
}

Status mongo_find_command(CommandContext& context, desktop::Reply const& reply)
{
    auto call = TRY(read_connection(context));
    auto const& args = context.args();
    auto collection = TRY(args.text("collection"));
    auto filter = TRY(args.text("filter"));
    auto skip = TRY(args.unsigned_integer("skip"));
    auto limit = TRY(args.signed_integer("limit"));
    return on_db_thread(reply, call, mongo_find, collection, filter, skip, limit);
}

Status mongo_save_command(CommandContext& context, desktop::Reply const& reply)
{
    auto call = TRY(read_connection(context));
    auto collection = TRY(context.args().text("collection"));
    auto doc = TRY(context.args().text("doc"));
    return on_db_thread(reply, call, save_document, collection, doc);
}

Status mongo_delete_command(CommandContext& context, desktop::Reply const& reply)
{
    auto call = TRY(read_connection(context));
    auto collection = TRY(context.args().text("collection"));
    auto id = TRY(context.args().value("id"));
    return on_db_thread(reply, call, delete_document, collection, id);
}

// Connection passwords run inside the call; every database operation starts inside the call
// and runs on a database thread that no other operation is using, which answers it
// (run_on_db_thread in lib/db_thread.h).
constexpr CommandRoute routes[] = {
    { "db_set_password", RunsOn::Call, set_password_command },
    { "db_has_password", RunsOn::Call, has_password_command },
    { "db_test", test_command },
    { "db_objects", objects_command },
    { "db_table", table_command },
    { "db_exec", exec_command },
    { "db_update_cell", update_cell_command },
    { "db_delete_row", delete_row_command },
    { "db_redis_keys", redis_keys_command },
    { "db_redis_get", redis_get_command },
    { "db_redis_edit", redis_edit_command },
    { "db_mongo_find", mongo_find_command },
    { "db_mongo_save", mongo_save_command },
    { "db_mongo_delete", mongo_delete_command },
};

} // namespace

std::span<CommandRoute const> database_command_routes()
{
    return routes;
}

} // namespace velmora
