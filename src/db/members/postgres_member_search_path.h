#pragma once

#include "base/result.h"
#include "db/members/postgres_session_facts.h"

#include <string>

struct pg_conn;

namespace velmora {

/// Makes a member's PostgreSQL session resolve unqualified function and operator names in
/// pg_catalog first, as the members' check assumes when it vets them by name. PostgreSQL
/// searches pg_catalog first unless the search path names it later; only then is the session's
/// path changed, to the same path with pg_catalog in front, so that every other read answers
/// as it does for the owner's login. The session plans without JIT (`jit` off), in the same
/// round trip, which also answers the role the session runs as: the session's facts as they
/// stand once its path is settled.
Result<PostgresSessionFacts> search_postgres_catalog_first(pg_conn* connection);

} // namespace velmora
