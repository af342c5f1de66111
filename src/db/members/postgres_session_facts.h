#pragma once

#include <string>

namespace velmora {

/// What of a narrowed session decides how the catalogue check resolves a read's names and whose
/// row policies apply: the role it runs as and its search path. Both come from the login's and
/// the database's settings and rights as they stood when the session opened, so a session kept
/// open may differ from a fresh one once the owner changes those. Read as the session's search
/// path is settled (`search_postgres_catalog_first`).
struct PostgresSessionFacts {
    std::string user;
    std::string search_path;

    bool operator==(PostgresSessionFacts const&) const = default;
};

} // namespace velmora
