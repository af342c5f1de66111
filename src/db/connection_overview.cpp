/*
 * Checks that a saved connection answers, and lists what it holds, choosing the client from the
 * connection's engine. Redis and MongoDB use their own clients; every other engine, `Unknown`
 * included, goes down the SQL path. Each step returns its first failure through TRY, so a connect
 * error stops the work before any query. SQL work opens the connection read-only and runs the
 * listing under a `SqlQueryWatch`, whose outcome passes on the listing's result or failure.
 */
#include "db/connection_overview.h"

#include "db/mongo/bson_document.h"
#include "db/sql/list_sql_objects.h"
#include "db/mongo/mongo_client.h"
#include "db/redis/redis_connection.h"
#include "db/sql/sql_query_watch.h"

#include <algorithm>
#include <bson/bson.h>

namespace velmora {
namespace {

Result<Json> test_redis(DbTarget const& target)
{
    auto connection = TRY(open_redis_connection(target));
    // A failed PING fails the test, unlike DBSIZE below.
    auto pong = TRY(connection.command({ "PING" }));
    if (!pong.is_text())
        return make_error("invalid reply from the Redis server: PING did not answer a text");
    // A server that refuses DBSIZE (an ACL, a proxy) is still reachable.
    auto size = connection.command({ "DBSIZE" });
    // An error or a non-integer reply counts as 0; for example, a refused DBSIZE still reports "0
    // keys".
    int64_t keys = size.ok() && size->kind() == RedisKind::Integer ? size->integer() : 0;
    return Json("เชื่อมต่อได้ (" + std::string(pong.text()) + ") · " + std::to_string(keys) + " keys");
}

Result<Json> test_mongodb(DbTarget const& target)
{
    auto database = TRY(open_mongo_client(target));
    BsonDocument ping;
    // The length -1 tells libbson the key ends at its NUL, so the command sent is { ping: 1 }.
    bson_append_int32(ping.get(), "ping", -1, 1);
    TRY(database.run_command(ping));
    auto names = TRY(database.collection_names());
    // Listing the collections after the ping makes the test also fail when the login cannot list
    // this database.
    return Json("เชื่อมต่อได้ · " + std::to_string(names.size()) + " collections");
}

Result<Json> test_sql(DbTarget const& target)
{
    auto connection = TRY(open_sql_connection(target, DbAccess::ReadOnly));
    // The watch is started before the listing, so the listing runs under it.
    auto watch = TRY(SqlQueryWatch::start(connection, target, {}));
    auto objects = TRY(watch.outcome(list_sql_objects(connection)));
    return Json("เชื่อมต่อได้ · " + std::to_string(objects.size()) + " ตาราง");
}

} // namespace

Result<Json> test_connection(DbTarget const& target)
{
    if (target.conn.kind.engine() == DbEngine::Redis)
        return test_redis(target);
    if (target.conn.kind.engine() == DbEngine::Mongodb)
        return test_mongodb(target);
    // Any engine not matched above reaches the SQL path, including a kind saved with unknown text.
    return test_sql(target);
}

Result<Json> db_objects_body(DbTarget const& target)
{
    Json objects = Json::array();
    if (target.conn.kind.engine() == DbEngine::Mongodb) {
        auto database = TRY(open_mongo_client(target));
        auto names = TRY(database.collection_names());
        // Byte order, so "Zeta" comes before "alpha" whatever the server's own order.
        std::stable_sort(names.begin(), names.end());
        for (auto& name : names) {
            Json listed(std::move(name));
            // The collection name fills both the first and third parts of the entry, with
            // "collection" as its kind.
            objects.push_back(db_object_json({ listed, "collection", listed }));
        }
        return objects;
    }
    auto connection = TRY(open_sql_connection(target, DbAccess::ReadOnly));
    auto watch = TRY(SqlQueryWatch::start(connection, target, {}));
    // The objects are kept in the order `list_sql_objects` returns them; only the MongoDB names
    // are sorted here.
    auto listed = TRY(watch.outcome(list_sql_objects(connection)));
    for (auto const& object : listed)
        objects.push_back(db_object_json(object));
    return objects;
}

} // namespace velmora
