#pragma once

#include "base/result.h"

#include <string>

struct pg_conn;

namespace velmora {

/// What of a narrowed session decides how the catalogue check resolves a read's names and whose
/// row policies apply: the role it runs as and its search path. Both come from the login's and
/// the database's settings and rights as they stood when the session opened, so a session kept
/// open may differ from a fresh one once the owner changes those.
struct PostgresSessionFacts {
    std::string user;
    std::string search_path;

    bool operator==(PostgresSessionFacts const&) const = default;
};

/// The facts of `connection`, read in one round trip.
Result<PostgresSessionFacts> postgres_session_facts(pg_conn* connection);

} // namespace velmora
