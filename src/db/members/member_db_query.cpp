#include "db/members/member_db_query.h"

#include "db/call_end_token.h"
#include "db/find_db_connection.h"
#include "db/members/credential_stores.h"
#include "db/members/member_query_run.h"
#include "db/members/member_share.h"
#include "db/members/postgres_member_text.h"
#include "db/read_only_command.h"
#include "lib/app_state.h"
#include "runner/approvals.h"

#include <algorithm>
#include <optional>

namespace velmora {
namespace {

struct SharedConnection {
    DbConn conn;
    std::string project_dir;
    bool name_is_unique { false };
};

// The first connection of the project, in the owner's order, whose id or name is `database`,
// copied with what deciding and running need.
std::optional<SharedConnection> find_shared_connection(AppState& state, std::string const& team,
    std::string_view database)
{
    auto config = state.config.lock();
    auto const* project = find_project(*config, team);
    if (!project)
        return std::nullopt;
    auto const& dbs = project->dbs;
    auto found = std::find_if(dbs.begin(), dbs.end(),
        [&](DbConn const& candidate) { return candidate.id == database || candidate.name == database; });
    if (found == dbs.end())
        return std::nullopt;
    auto same_name = std::count_if(dbs.begin(), dbs.end(), [&](DbConn const& other) { return other.name == found->name; });
    return SharedConnection { .conn = *found, .project_dir = project->cwd, .name_is_unique = same_name == 1 };
}

// Asks the owner about a write. A standing "db:<name>" rule speaks for a name, so it answers
// at once only while that name means one database of the project: connections read from a
// project file may share a name, and the owner never agreed to writes on the other one.
ApprovalAnswer ask_owner(AppState& state, std::string const& team, std::string const& agent,
    SharedConnection const& shared, std::string_view query, CallEnd* call)
{
    Json input = Json::object();
    input["command"] = std::string(query);
    input["description"] = "แก้ข้อมูลในฐานข้อมูล " + shared.conn.name + " (" + shared.conn.kind.text() + ")";
    auto rules = shared.name_is_unique ? StandingRules::Apply : StandingRules::Skip;
    // A member that hangs up while the owner thinks withdraws the request.
    CallEndToken call_ended(call);
    return request_approval(state, team, agent, "db:" + shared.conn.name, input, rules, call_ended.token());
}

struct MemberReading {
    bool reaches_credentials { false };
    bool is_read { false };
    std::string statement; // what runs for a read
};

// A PostgreSQL text is decided on the tree its own grammar reads, and a read runs as the
// statement written again from that tree, never as the member typed it; the other engines'
// texts are classified by their words and run as typed.
Result<MemberReading> member_reading(DbConn const& conn, std::string_view query)
{
    auto engine = conn.kind.engine();
    if (engine == DbEngine::Postgres) {
        auto checked = TRY(read_postgres_member_text(query));
        return MemberReading { .reaches_credentials = checked.reading == PostgresMemberReading::CredentialStore,
            .is_read = checked.reading == PostgresMemberReading::Read,
            .statement = std::move(checked.statement) };
    }
    return MemberReading { .reaches_credentials = reaches_credential_store(engine, conn.database, query),
        .is_read = is_read_only_command(engine, query),
        .statement = std::string(query) };
}

} // namespace

Result<std::string> member_db_query(AppState& state, std::string const& team, std::string const& agent,
    std::string_view database, std::string_view query, CallEnd* call)
{
    auto shared = find_shared_connection(state, team, database);
    if (!shared)
        return make_error("ไม่พบฐานข้อมูลชื่อนี้ ใช้ db_list ดูรายชื่อ");

    auto share = member_share(shared->conn);
    if (share == MemberShare::Off)
        return make_error("เจ้าของยังไม่ได้เปิดฐานข้อมูลนี้ให้สมาชิกใช้");

    // Every read runs read-only, so the engine refuses a write that the classifier let through.
    // A share is of the project's data: a read of the server's own accounts and passwords is no
    // read a member may make alone, whatever the login's rights.
    auto access = DbAccess::ReadOnly;
    auto reading = TRY(member_reading(shared->conn, query));
    if (reading.reaches_credentials || !reading.is_read) {
        if (share == MemberShare::Read)
            return make_error(reading.reaches_credentials ? credential_store_refusal : "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว");
        auto answer = ask_owner(state, team, agent, *shared, query, call);
        if (!answer.allowed)
            return make_error(answer.note.empty() ? std::string("เจ้าของไม่อนุญาต") : answer.note);
        // What the owner allowed is the member's own text, and it runs as typed.
        access = DbAccess::ReadWrite;
        reading.statement = std::string(query);
    }

    // The connection decided about is the one that runs: a second look-up by id could land on
    // an earlier connection whose name happens to equal that id.
    auto target = db_target_with_password(state, std::move(shared->conn), std::move(shared->project_dir));
    return run_member_query(team, target, reading.statement, access, call);
}

} // namespace velmora
