#include "db/members/member_db_list.h"

#include "base/text.h"
#include "db/find_db_connection.h"
#include "db/members/credential_stores.h"
#include "db/members/member_share.h"
#include "db/query_time_limits.h"
#include "db/sql/list_sql_objects.h"
#include "db/sql/sql_query_watch.h"
#include "db/sql/table_columns.h"
#include "db/mongo/mongo_client.h"

#include <algorithm>
#include <future>
#include <vector>

namespace velmora {
namespace {

constexpr char mongo_hint[] = R"(ใช้คำสั่งฐานข้อมูลแบบ JSON เช่น {"find": "users", "filter": {"age": {"$gt": 30}}, "limit": 20} หรือ {"aggregate": "orders", "pipeline": [...], "cursor": {}})";
constexpr char redis_body[] = "redis: ใช้คำสั่ง Redis เช่น SCAN 0 MATCH user:* COUNT 50, TYPE key, GET key, HGETALL key";

struct SharedProject {
    std::vector<DbConn> dbs;
    std::string project_dir;
};

SharedProject copy_shared_connections(DbHost& host, std::string_view team)
{
    SharedProject shared;
    host.read_project(team, [&](std::vector<DbConn> const& dbs, std::string const& project_dir) {
        shared.project_dir = project_dir;
        std::copy_if(dbs.begin(), dbs.end(), std::back_inserter(shared.dbs),
            [](DbConn const& conn) { return member_share(conn) != MemberShare::Off; });
    });
    return shared;
}

char const* access_text(MemberShare share)
{
    return share == MemberShare::Ask ? "อ่านได้ · คำสั่งที่แก้ข้อมูลต้องรอเจ้าของอนุมัติ" : "อ่านได้อย่างเดียว";
}

// A catalogue cell as the member reads it: a text as it is, nothing for null, else its JSON.
std::string cell_text(Json const& cell)
{
    if (cell.is_string())
        return cell.get<std::string>();
    if (cell.is_null())
        return {};
    return cell.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// MongoDB has no cancel a client can send: the member's limit bounds the wait for the server.
Result<std::string> describe_mongo(DbTarget const& target, std::chrono::milliseconds limit)
{
    auto database = TRY(open_mongo_client(target, limit));
    auto names = TRY(database.collection_names());
    std::erase_if(names, [&](std::string const& name) { return is_credential_store(DbEngine::Mongodb, {}, name); });
    return "mongodb collections: " + join(names, ", ") + "\n" + mongo_hint;
}

// One line per table or view: its name and its columns, "*" marking the primary key. A table
// whose columns cannot be read is still listed, with empty parentheses; once the time limit or
// the member's hang-up stopped the reads, the section says that instead.
Result<std::string> describe_sql(DbTarget const& target, QueryBounds const& bounds)
{
    auto connection = TRY(open_sql_connection(target, DbAccess::ReadOnly));
    auto watch = TRY(SqlQueryWatch::start(connection, target, bounds));
    auto objects = TRY(watch.outcome(list_sql_objects(connection)));
    std::string body;
    for (auto const& object : objects) {
        std::string reference = object.name.is_string() ? object.name.get<std::string>() : std::string();
        if (is_credential_store(target.conn.kind.engine(), target.conn.database, reference))
            continue;
        std::vector<std::string> columns;
        auto listed = watch.outcome(table_columns(connection, reference));
        if (!listed && watch.stopped())
            return listed.release_error();
        if (listed) {
            for (auto const& column : *listed)
                columns.push_back(cell_text(column.name) + (column.pk ? "*" : "") + " " + cell_text(column.type));
        }
        body += (object.listed_name.is_string() ? object.listed_name.get<std::string>() : std::string()) + "("
            + join(columns, ", ") + ")\n";
    }
    return body;
}

std::string describe(DbHost& host, DbConn conn, std::string const& project_dir, CallEnd* call)
{
    // Redis is described without being contacted.
    if (conn.kind.engine() == DbEngine::Redis)
        return redis_body;
    auto target = db_target_with_password(host, std::move(conn), project_dir);
    // The catalogue reads are a member's work like its queries: bounded in time, and stopped
    // on the server once nobody waits for the list.
    QueryBounds bounds { .time_limit = current_member_query_time_limit(), .call = call };
    auto body = target.conn.kind.engine() == DbEngine::Mongodb ? describe_mongo(target, *bounds.time_limit)
                                                               : describe_sql(target, bounds);
    if (!body)
        return "(เชื่อมต่อไม่ได้: " + body.error().message + ")\n";
    return *body;
}

} // namespace

std::string member_db_list(DbHost& host, std::string_view team, CallEnd* call)
{
    auto shared = copy_shared_connections(host, team);
    if (shared.dbs.empty())
        return "เจ้าของยังไม่ได้เปิดฐานข้อมูลใดให้ใช้ (เปิดได้ที่หน้า ข้อมูล ของ Velmora)";
    // Each connection is reached on a thread of its own, so unreachable servers cost one
    // connect limit between them rather than one each; the sections keep the owner's order.
    std::vector<std::future<std::string>> bodies;
    for (auto const& conn : shared.dbs) {
        bodies.push_back(std::async(std::launch::async,
            [&host, conn, &project_dir = shared.project_dir, call] { return describe(host, conn, project_dir, call); }));
    }
    std::string text;
    for (size_t index = 0; index < shared.dbs.size(); ++index) {
        auto const& conn = shared.dbs[index];
        text += "## " + conn.name + " [" + conn.kind.text() + "] — " + access_text(member_share(conn)) + "\n";
        text += bodies[index].get();
        text += "\n";
    }
    return text;
}

} // namespace velmora
