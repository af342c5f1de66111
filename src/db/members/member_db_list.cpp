#include "db/members/member_db_list.h"

#include "base/text.h"
#include "db/find_db_connection.h"
#include "db/members/credential_stores.h"
#include "db/members/member_db_query.h"
#include "db/members/member_query_run.h"
#include "db/members/member_share.h"
#include "db/query_time_limits.h"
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

// MongoDB has no cancel a client can send: the member's limit bounds the wait for the server.
Result<std::string> describe_mongo(DbTarget const& target, std::chrono::milliseconds limit)
{
    auto database = TRY(open_mongo_client(target, limit));
    auto names = TRY(database.collection_names());
    std::erase_if(names, [&](std::string const& name) { return is_credential_store(DbEngine::Mongodb, {}, name); });
    return "mongodb collections: " + join(names, ", ") + "\n" + mongo_hint;
}

std::string describe(DbHost& host, std::string const& team, DbConn conn, std::string const& project_dir, CallEnd* call)
{
    // Redis is described without being contacted.
    if (conn.kind.engine() == DbEngine::Redis)
        return redis_body;
    auto target = db_target_with_password(host, std::move(conn), project_dir);
    // The catalogue reads are a member's work like its queries: a SQL catalogue can be any size
    // (a view's text, tens of thousands of columns), so it is read in a member reader, in the
    // connection's turn, bounded in time and memory, and stopped once nobody waits for the list.
    auto body = target.conn.kind.engine() == DbEngine::Mongodb
        ? describe_mongo(target, current_member_query_time_limit())
        : run_member_work(team, target, MemberReadWork::ListCatalogue, {}, DbAccess::ReadOnly, call).answer;
    if (!body)
        return "(เชื่อมต่อไม่ได้: " + body.error().message + ")\n";
    return *body;
}

} // namespace

std::string member_db_list(DbHost& host, std::string_view team_name, CallEnd* call)
{
    std::string const team(team_name);
    auto shared = copy_shared_connections(host, team);
    if (shared.dbs.empty())
        return "เจ้าของยังไม่ได้เปิดฐานข้อมูลใดให้ใช้ (เปิดได้ที่หน้า ข้อมูล ของ Velmora)";
    // Each connection is reached on a thread of its own, so unreachable servers cost one
    // connect limit between them rather than one each; the sections keep the owner's order.
    std::vector<std::future<std::string>> bodies;
    for (auto const& conn : shared.dbs) {
        bodies.push_back(std::async(std::launch::async,
            [&host, &team, conn, &project_dir = shared.project_dir, call] { return describe(host, team, conn, project_dir, call); }));
    }
    std::string text;
    for (size_t index = 0; index < shared.dbs.size(); ++index) {
        auto const& conn = shared.dbs[index];
        text += "## " + conn.name + " [" + conn.kind.text() + "] — " + access_text(member_share(conn)) + "\n";
        text += bodies[index].get();
        text += "\n";
    }
    // Cut like every answer a member gets.
    return truncate_chars(text, member_result_max_chars);
}

} // namespace velmora
