#pragma once

#include "base/result.h"
#include "db/members/postgres_catalogue_runner.h"
#include "db/members/postgres_session_facts.h"

#include <optional>
#include <string>

struct pg_conn;

namespace velmora {

/// What a login's rights make of a member's session: a login that is no superuser but holds
/// more than reading (replication, server files or programs, signalling other sessions,
/// monitoring, dblink without a password, or a role it may become that does) switches to the
/// built-in reading role `pg_read_all_data` when it may; when it may not, the session is
/// refused with a Thai text telling the owner to share a login that can only read. A plain
/// login and a superuser are kept as they are: a superuser is held by the lists of what
/// members' texts may call and read, and answers schema reads as it answers the owner.
enum class PostgresLoginNarrowing { Keep, SwitchToReadingRole, Refuse };

/// The narrowing of the login `role` as the catalogue stood when a warm session was asked it.
struct PostgresLoginRights {
    std::string role;
    PostgresLoginNarrowing narrowing;
};

/// The rights question for one role by name (a parameter of type `name`), one of the statements
/// the desktop answers on its warm session: the warm session runs as the reading role, so it asks
/// by the login's name; roles and memberships are the same in every session of the server.
PostgresCatalogueStatement const& postgres_login_rights_statement();

/// The narrowing the statement's rows give for `role`; none when the role has no row.
std::optional<PostgresLoginRights> postgres_login_rights_from(std::vector<PostgresCatalogueRow> const& rows,
    std::string const& role);

/// Readies a fresh PostgreSQL session for a member's statement: narrows it by its login's rights
/// and searches `pg_catalog` first (`search_postgres_catalog_first`). `known`, when given, holds
/// the rights of the session's login read elsewhere (the desktop's warm session); they count while
/// the session runs as that login, or when they switch it to the reading role anyway, and are
/// asked on the session itself otherwise, as they are without them and before any refusal.
/// Answers the narrowed session's facts.
Result<PostgresSessionFacts> limit_postgres_session_to_reading(pg_conn* connection,
    std::optional<PostgresLoginRights> const& known = {});

} // namespace velmora
