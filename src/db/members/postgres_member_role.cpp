#include "db/members/postgres_member_role.h"

#include "db/members/postgres_member_search_path.h"
#include "db/sql/db_error_text.h"
#include "db/sql/postgres_result.h"

#include <array>
#include <libpq-fe.h>
#include <string>

namespace velmora {
namespace {

constexpr char reading_role[] = "pg_read_all_data";

// One row: whether the role is a superuser, whether it holds a right beyond reading, and
// whether it may become the reading role (PostgreSQL 14 and later have one; a superuser may
// become any role). Rights of every role it may become count, since a session can switch to any
// of them. Monitoring rights count as more than reading: they show other sessions' statements
// and the settings kept for superusers, passwords among them. Everything is named with
// pg_catalog: on a fresh session the login's search path may name the owner's relations first.
std::string rights_text(std::string_view role)
{
    return R"(
SELECT
    r.rolsuper,
    EXISTS (
        SELECT 1 FROM pg_catalog.pg_roles acting
        WHERE (acting.rolsuper OR acting.rolreplication
               OR acting.rolname OPERATOR(pg_catalog.=) ANY ('{pg_read_server_files, pg_write_server_files,
                   pg_execute_server_program, pg_signal_backend, pg_checkpoint, pg_monitor, pg_read_all_settings,
                   pg_read_all_stats, pg_stat_scan_tables}'::pg_catalog.name[]))
          AND pg_catalog.pg_has_role(r.oid, acting.oid, 'MEMBER'))
    OR COALESCE((SELECT pg_catalog.has_function_privilege(r.oid, p.oid, 'EXECUTE')
                 FROM pg_catalog.pg_proc p WHERE p.proname OPERATOR(pg_catalog.=) 'dblink_connect_u' LIMIT 1), false),
    EXISTS (
        SELECT 1 FROM pg_catalog.pg_roles reading
        WHERE reading.rolname OPERATOR(pg_catalog.=) 'pg_read_all_data'
          AND pg_catalog.pg_has_role(r.oid, reading.oid, 'MEMBER'))
FROM pg_catalog.pg_roles r
WHERE r.rolname OPERATOR(pg_catalog.=) )"
        + std::string(role);
}

constexpr char login_reads_more[] =
    "ล็อกอินของการเชื่อมต่อนี้ทำได้มากกว่าอ่านข้อมูล และเซิร์ฟเวอร์ไม่มีบทบาทอ่านอย่างเดียวที่ล็อกอินนี้สลับไปใช้ได้ "
    "สมาชิกจึงใช้การเชื่อมต่อนี้ไม่ได้: ให้เจ้าของแชร์การเชื่อมต่อด้วยล็อกอินที่อ่านได้อย่างเดียว";

PostgresLoginNarrowing narrowing_of(std::optional<std::string> const& superuser, std::optional<std::string> const& more,
    std::optional<std::string> const& may_read)
{
    // A superuser keeps its login. Its session user may take every right back from any role
    // through a function that runs SQL given as text (set_config of role), so a switch never
    // held it; what holds it is that members' texts call only vetted functions and read only
    // vetted catalogue relations and settings. Narrowed to the reading role, it would also
    // answer schema reads otherwise than the server answers the owner: information_schema
    // shows constraints and view definitions to owners only.
    if (superuser == "t" || more != "t")
        return PostgresLoginNarrowing::Keep;
    return may_read == "t" ? PostgresLoginNarrowing::SwitchToReadingRole : PostgresLoginNarrowing::Refuse;
}

// The narrowing of the role the session runs as now, asked on the session itself; a role with no
// row (dropped meanwhile) keeps the session as it is.
Result<PostgresLoginNarrowing> narrowing_asked_on(pg_conn* connection)
{
    static std::string const text = rights_text("CURRENT_USER");
    static PostgresCatalogueStatement const own { "velmora_own_rights", text, {} };
    auto rights = postgres_login_rights_from(TRY(postgres_catalogue_runner_on(connection)(own, {})), "");
    return rights ? rights->narrowing : PostgresLoginNarrowing::Keep;
}

Status narrow(pg_conn* connection, PostgresLoginNarrowing narrowing)
{
    if (narrowing == PostgresLoginNarrowing::Keep)
        return Ok {};
    if (narrowing == PostgresLoginNarrowing::Refuse)
        return make_error(login_reads_more);
    // For the whole session, which serves this one statement and closes: whatever transaction
    // the statement then runs in starts under the reading role. The statement is sent alone,
    // so no second statement of the member's can reset it.
    std::string statement = std::string("SET ROLE ") + reading_role;
    PgResult switched(PQexec(connection, statement.c_str()));
    if (PQresultStatus(switched.get()) != PGRES_COMMAND_OK)
        return make_error(pg_error_text(switched.get(), connection));
    return Ok {};
}

} // namespace

PostgresCatalogueStatement const& postgres_login_rights_statement()
{
    static std::string const text = rights_text("$1");
    static constexpr std::array<unsigned int, 1> parameters { 19 }; // name
    static PostgresCatalogueStatement const statement { "velmora_login_rights", text, parameters };
    return statement;
}

std::optional<PostgresLoginRights> postgres_login_rights_from(std::vector<PostgresCatalogueRow> const& rows,
    std::string const& role)
{
    if (rows.size() != 1 || rows.front().size() != 3)
        return std::nullopt;
    auto const& row = rows.front();
    return PostgresLoginRights { role, narrowing_of(row[0], row[1], row[2]) };
}

Result<PostgresSessionFacts> limit_postgres_session_to_reading(pg_conn* connection,
    std::optional<PostgresLoginRights> const& known)
{
    // Rights read elsewhere save this fresh session the question, its costliest first read of
    // the catalogue. A refusal is always asked here, on the session it would refuse.
    if (known && known->narrowing != PostgresLoginNarrowing::Refuse) {
        TRY(narrow(connection, known->narrowing));
        auto facts = TRY(search_postgres_catalog_first(connection));
        // Switched, it runs as the reading role whatever it began as. Kept, it must run as the
        // login asked about: a role of the login's or the database's settings would have rights
        // of its own.
        if (known->narrowing == PostgresLoginNarrowing::SwitchToReadingRole || facts.user == known->role)
            return facts;
    }
    TRY(narrow(connection, TRY(narrowing_asked_on(connection))));
    // The path is read again under the role the session now runs as: a schema the login may
    // not use is left out of what it searches, and the reading role may use every schema.
    return search_postgres_catalog_first(connection);
}

} // namespace velmora
