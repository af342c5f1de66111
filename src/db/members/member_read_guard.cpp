/*
 * Narrows a just-opened connection, engine by engine, before a member's text runs: SQLite gets a
 * reads-only authorizer and double-quoted string reading, PostgreSQL a reading-only session,
 * MariaDB its checked-text reading. Only PostgreSQL yields session facts.
 */
#include "db/members/member_read_guard.h"

#include "db/members/mariadb_member_session.h"
#include "db/members/postgres_member_role.h"
#include "db/members/sqlite_member_authorizer.h"
#include "db/sql/sql_connection.h"
#include "db/sql/sqlite_schema_strings.h"

namespace velmora {

Result<std::optional<PostgresSessionFacts>> limit_to_member_reading(SqlConnection& connection,
    std::optional<PostgresLoginRights> const& known_postgres_rights)
{
    switch (connection.engine()) {
    case SqlEngine::Sqlite:
        TRY(allow_only_reads(connection.sqlite_handle()));
        TRY(read_double_quoted_strings(connection.sqlite_handle()));
        break;
    case SqlEngine::Postgres:
        // PostgreSQL is the only engine whose narrowing yields facts; the other engines fall
        // through to an empty optional.
        return std::optional(TRY(limit_postgres_session_to_reading(connection.postgres_handle(), known_postgres_rights)));
    case SqlEngine::Mysql:
        TRY(read_member_text_as_checked(connection.mysql_handle()));
        break;
    }
    return std::optional<PostgresSessionFacts>();
}

} // namespace velmora
