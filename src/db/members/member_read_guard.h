#pragma once

#include "base/result.h"
#include "db/members/postgres_member_role.h"

#include <optional>

namespace velmora {

class SqlConnection;

/// Narrows a freshly opened read-only SQL connection to what a member may do on it, before the
/// member's text runs: SQLite gets an authorizer that allows reads only (and reads the text's
/// double-quoted strings as its shell does, the schema's too), PostgreSQL runs under
/// a role that can only read (or refuses the member) and searches pg_catalog first, MariaDB
/// reads text as the members' check does (`mariadb_member_session.h`) inside its read-only
/// session. `known_postgres_rights`: the PostgreSQL login's rights as the desktop's warm session
/// read them, if it did (`limit_postgres_session_to_reading`). Answers a PostgreSQL session's
/// facts once narrowed.
Result<std::optional<PostgresSessionFacts>> limit_to_member_reading(SqlConnection& connection,
    std::optional<PostgresLoginRights> const& known_postgres_rights = {});

} // namespace velmora
