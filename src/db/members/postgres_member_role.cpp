#include "db/members/postgres_member_role.h"

#include "db/sql/postgres_result.h"
#include "db/sql/db_error_text.h"

#include <libpq-fe.h>
#include <memory>
#include <string>

namespace velmora {
namespace {

constexpr char reading_role[] = "pg_read_all_data";

// One row: whether the login is a superuser, whether it holds a right beyond reading, and
// whether it may become the reading role (PostgreSQL 14 and later have one; a superuser may
// become any role). Rights of every role the login may become count, since a session can switch
// to any of them. Monitoring rights count as more than reading: they show other sessions'
// statements and the settings kept for superusers, passwords among them.
constexpr char rights_query[] = R"(
SELECT
    r.rolsuper,
    EXISTS (
        SELECT 1 FROM pg_roles acting
        WHERE (acting.rolsuper OR acting.rolreplication
               OR acting.rolname IN ('pg_read_server_files', 'pg_write_server_files',
                                     'pg_execute_server_program', 'pg_signal_backend', 'pg_checkpoint',
                                     'pg_monitor', 'pg_read_all_settings', 'pg_read_all_stats',
                                     'pg_stat_scan_tables'))
          AND pg_has_role(r.oid, acting.oid, 'MEMBER'))
    OR COALESCE((SELECT has_function_privilege(r.oid, p.oid, 'EXECUTE')
                 FROM pg_proc p WHERE p.proname = 'dblink_connect_u' LIMIT 1), false),
    EXISTS (
        SELECT 1 FROM pg_roles reading
        WHERE reading.rolname = 'pg_read_all_data' AND pg_has_role(r.oid, reading.oid, 'MEMBER'))
FROM pg_roles r
WHERE r.rolname = current_user
)";

constexpr char login_reads_more[] =
    "ล็อกอินของการเชื่อมต่อนี้ทำได้มากกว่าอ่านข้อมูล และเซิร์ฟเวอร์ไม่มีบทบาทอ่านอย่างเดียวที่ล็อกอินนี้สลับไปใช้ได้ "
    "สมาชิกจึงใช้การเชื่อมต่อนี้ไม่ได้: ให้เจ้าของแชร์การเชื่อมต่อด้วยล็อกอินที่อ่านได้อย่างเดียว";

bool is_true(PGresult* result, int field) { return std::string(PQgetvalue(result, 0, field)) == "t"; }

} // namespace

Status limit_postgres_session_to_reading(pg_conn* connection)
{
    PgResult rights(PQexecParams(connection, rights_query, 0, nullptr, nullptr, nullptr, nullptr, 0));
    if (PQresultStatus(rights.get()) != PGRES_TUPLES_OK)
        return make_error(pg_error_text(rights.get(), connection));
    if (PQntuples(rights.get()) != 1)
        return Ok {};
    // A superuser keeps its login. Its session user may take every right back from any role
    // through a function that runs SQL given as text (set_config of role), so a switch never
    // held it; what holds it is that members' texts call only vetted functions and read only
    // vetted catalogue relations and settings. Narrowed to the reading role, it would also
    // answer schema reads otherwise than the server answers the owner: information_schema
    // shows constraints and view definitions to owners only.
    if (is_true(rights.get(), 0) || !is_true(rights.get(), 1))
        return Ok {};
    if (!is_true(rights.get(), 2))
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

} // namespace velmora
