#include "db/members/member_db_query.h"

#include "db/find_db_connection.h"
#include "db/members/credential_stores.h"
#include "db/members/mariadb_member_policy.h"
#include "db/members/member_query_run.h"
#include "db/members/member_share.h"
#include "db/members/mongo_member_database.h"
#include "db/members/mongo_member_reads.h"
#include "db/members/mongo_repeated_keys.h"
#include "db/mongo/mongo_client.h"
#include "db/read_only_command.h"
#include "db/sql/postgres_parse.h"
#include "base/text.h"

#include <algorithm>
#include <optional>
#include <variant>

namespace velmora {
namespace {

constexpr char read_only_share_text[] = "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว";

struct SharedConnection {
    DbConn conn;
    std::string project_dir;
    bool name_is_unique { false };
};

// The first connection of the project, in the owner's order, whose id or name is `database`,
// copied with what deciding and running need.
std::optional<SharedConnection> find_shared_connection(DbHost& host, std::string const& team,
    std::string_view database)
{
    std::optional<SharedConnection> shared;
    host.read_project(team, [&](std::vector<DbConn> const& dbs, std::string const& project_dir) {
        auto found = std::find_if(dbs.begin(), dbs.end(),
            [&](DbConn const& candidate) { return candidate.id == database || candidate.name == database; });
        if (found == dbs.end())
            return;
        auto same_name = std::count_if(dbs.begin(), dbs.end(), [&](DbConn const& other) { return other.name == found->name; });
        shared = SharedConnection { .conn = *found, .project_dir = project_dir, .name_is_unique = same_name == 1 };
    });
    return shared;
}

// A text that is no read, on an "ask" connection: the owner is asked, and what the owner allows
// is the member's own text, run as typed, read-write, on `target`.
struct OwnerQuestion {
    SharedConnection shared;
    DbTarget target;
};

// What deciding about a member's text gives: its answer, or the question for the owner.
using Decision = std::variant<Result<std::string>, OwnerQuestion>;

// Asks the owner about a write without waiting for the answer. A standing "db:<name>" rule
// speaks for a name, so it answers at once only while that name means one database of the
// project: connections read from a project file may share a name, and the owner never agreed to
// writes on the other one.
void ask_owner(DbHost& host, std::string const& team, std::string const& agent, SharedConnection const& shared,
    std::string_view query, CallEnd* call, std::function<void(OwnerAnswer)> answered)
{
    Json input = Json::object();
    input["command"] = std::string(query);
    input["description"] = "แก้ข้อมูลในฐานข้อมูล " + shared.conn.name + " (" + shared.conn.kind.text() + ")";
    auto rules = shared.name_is_unique ? StandingRuleChoice::Apply : StandingRuleChoice::Skip;
    // A member that hangs up while the owner thinks withdraws the request.
    host.ask_owner(team, agent, "db:" + shared.conn.name, std::move(input), rules, call, std::move(answered));
}

// A MongoDB command whose documents name a key twice reads one way to our checks (the first
// value) and another to the server (the last), so it runs nowhere, not even after an approval.
Status refuse_repeated_mongo_key(std::string_view query)
{
    auto key = mongo_repeated_key(query);
    if (!key)
        return Ok {};
    return make_error("คำสั่ง MongoDB นี้ใส่คีย์ \"" + truncate_chars(*key, 200)
        + "\" ซ้ำในเอกสารเดียวกัน เซิร์ฟเวอร์จะใช้ค่าที่ต่างจากที่ตรวจไว้ จึงไม่รัน ใส่แต่ละคีย์ได้ครั้งเดียวต่อเอกสาร");
}

struct MemberReading {
    bool reaches_credentials { false };
    bool is_read { false };
    std::string statement; // what runs for a read
    std::optional<std::string> refusal; // why it is no read, when not the plain read-only text
};

// A MongoDB command runs nowhere, on either share, when it names a key twice, leaves the shared
// database, or carries a session or transaction field or a stage that shows the server's state.
// Otherwise it is a read when the classifier and the member lists both say so; the lists'
// refusal is for a text the classifier calls a read (any other gets the plain read-only text).
Result<MemberReading> mongo_member_reading(DbConn const& conn, std::string_view query)
{
    TRY(refuse_repeated_mongo_key(query));
    TRY(keep_mongo_command_in_database(query, mongo_database_name(conn)));
    auto checked = check_mongo_member_command(query);
    if (checked.runs_nowhere)
        return make_error(std::move(*checked.runs_nowhere));
    bool classified_read = is_read_only_command(DbEngine::Mongodb, query);
    return MemberReading { .reaches_credentials = reaches_credential_store(DbEngine::Mongodb, conn.database, query),
        .is_read = classified_read && !checked.not_read,
        .statement = std::string(query),
        .refusal = classified_read ? std::move(checked.not_read) : std::nullopt };
}

// A MariaDB text is checked on, and runs as, the text written anew from the server's tokens
// (one that cannot be written so is no read), so the server runs what the check read, never
// the member's own text. MongoDB texts are decided on the member lists above and Redis texts
// by their words; both run as typed. A PostgreSQL text is decided in the reader
// (`check_and_run_postgres`).
Result<MemberReading> member_reading(DbConn const& conn, std::string_view query)
{
    auto engine = conn.kind.engine();
    if (engine == DbEngine::Mysql) {
        auto read = mariadb_member_reading(conn.database, query);
        return MemberReading { read.reaches_credentials, read.is_read, std::move(read.statement), std::move(read.refusal) };
    }
    if (engine == DbEngine::Mongodb)
        return mongo_member_reading(conn, query);
    std::string statement(query);
    return MemberReading { .reaches_credentials = reaches_credential_store(engine, conn.database, statement),
        .is_read = is_read_only_command(engine, statement),
        .statement = std::move(statement),
        .refusal = std::nullopt };
}

// A text that is no read: refused on "read", the owner's to allow on "ask". A share is of the
// project's data: a read of the server's own accounts and passwords is no read a member may
// make alone, whatever the login's rights.
Decision no_read(SharedConnection const& shared, MemberShare share, DbTarget target, bool reaches_credentials,
    std::optional<std::string> const& refusal)
{
    if (share == MemberShare::Read) {
        if (reaches_credentials)
            return make_error(credential_store_refusal);
        return make_error(refusal.value_or(read_only_share_text));
    }
    return OwnerQuestion { shared, std::move(target) };
}

// A member's PostgreSQL text is decided on the tree PostgreSQL's own grammar reads, and a read
// runs as the statement written again from that tree. The tree of a text can take hundreds of
// times the text's memory, so the check runs in the reader, after the connection's turn and
// under the reader's memory limit, and a read runs there at once. A text that is no read comes
// back as a verdict: the owner is asked with no turn held, and what the owner allowed is the
// member's own text, run as typed in a reader of its own.
Decision check_and_run_postgres(DbHost& host, std::string const& team, SharedConnection const& shared, MemberShare share,
    std::string_view query, CallEnd* call)
{
    auto target = db_target_with_password(host, shared.conn, shared.project_dir);
    auto checked = run_member_work(team, target, MemberReadWork::CheckPostgresThenRead, query, DbAccess::ReadOnly, call);
    if (!checked.no_read)
        return std::move(checked.answer);
    return no_read(shared, share, std::move(target), checked.no_read->reading == PostgresMemberReading::CredentialStore,
        checked.no_read->refusal);
}

// A member's MariaDB read runs once its text, read with the server's catalogue in the reader,
// reaches no database but the connection's own (`mariadb_checked_read`). When it reaches another,
// nothing of it ran: "read" refuses, and on "ask" the owner is asked with no turn held and what
// the owner allowed is the member's own text, run as typed.
Decision read_mariadb_checked(std::string const& team, SharedConnection const& shared, MemberShare share, DbTarget target,
    std::string_view statement, CallEnd* call)
{
    auto checked = run_member_work(team, target, MemberReadWork::Run, statement, DbAccess::ReadOnly, call);
    if (!checked.no_read)
        return std::move(checked.answer);
    return no_read(shared, share, std::move(target), false, checked.no_read->refusal);
}

// A member's PostgreSQL text is parsed on a stack proven for texts up to this size; the bound
// that refuses longer ones comes first, with its own text.
static_assert(member_query_text_limit <= postgres_checked_text_bytes);

// The decision, and the run of a read; `member_db_query` asks the owner about the rest and cuts
// what it answers.
Decision decide_and_run(DbHost& host, std::string const& team, std::string_view database, std::string_view query,
    CallEnd* call)
{
    if (query.size() > member_query_text_limit)
        return make_error(member_query_too_long_text);
    auto shared = find_shared_connection(host, team, database);
    if (!shared)
        return make_error("ไม่พบฐานข้อมูลชื่อนี้ ใช้ db_list ดูรายชื่อ");

    auto share = member_share(shared->conn);
    if (share == MemberShare::Off)
        return make_error("เจ้าของยังไม่ได้เปิดฐานข้อมูลนี้ให้สมาชิกใช้");
    // On "read" a text the classifier calls no read gets the share's own text; the members'
    // stricter checks speak only of texts that pass it. PostgreSQL's classifier reads the tree,
    // which is built in the reader (`check_and_run_postgres`), and MariaDB's reading classifies
    // the member's text before anything else (`mariadb_member_reading`).
    auto engine = shared->conn.kind.engine();
    bool classified_later = engine == DbEngine::Postgres || engine == DbEngine::Mysql;
    if (share == MemberShare::Read && !classified_later && !is_read_only_command(engine, query))
        return make_error(read_only_share_text);
    if (engine == DbEngine::Postgres)
        return check_and_run_postgres(host, team, *shared, share, query, call);

    auto reading = member_reading(shared->conn, query);
    if (!reading.ok())
        return make_error(std::move(reading.error().message));
    // The connection decided about is the one that runs: a second look-up by id could land on
    // an earlier connection whose name happens to equal that id.
    auto target = db_target_with_password(host, shared->conn, shared->project_dir);
    if (reading->reaches_credentials || !reading->is_read)
        return no_read(*shared, share, std::move(target), reading->reaches_credentials, reading->refusal);
    // Every read runs read-only, so the engine refuses a write that the classifier let through.
    if (engine == DbEngine::Mysql)
        return read_mariadb_checked(team, *shared, share, std::move(target), reading->statement, call);
    return run_member_query(team, target, reading->statement, DbAccess::ReadOnly, call);
}

// A failure can carry what the member sent or what the server echoed: it is cut like an answer.
Result<std::string> cut_answer(Result<std::string> result)
{
    if (!result.ok())
        return make_error(truncate_chars(result.error().message, member_result_max_chars));
    return result;
}

} // namespace

void member_db_query(DbHost& host, std::string const& team, std::string const& agent, std::string_view database,
    std::string_view query, CallEnd* call, MemberQueryDone done)
{
    auto decision = decide_and_run(host, team, database, query, call);
    if (auto* answer = std::get_if<Result<std::string>>(&decision))
        return done(cut_answer(std::move(*answer)));
    auto question = std::get<OwnerQuestion>(std::move(decision));
    ask_owner(host, team, agent, question.shared, query, call,
        [team, target = std::move(question.target), query = std::string(query), call, done = std::move(done)](OwnerAnswer answer) {
            if (!answer.allowed)
                return done(cut_answer(make_error(answer.note.empty() ? std::string("เจ้าของไม่อนุญาต") : answer.note)));
            done(cut_answer(run_member_query(team, target, query, DbAccess::ReadWrite, call)));
        });
}

} // namespace velmora
