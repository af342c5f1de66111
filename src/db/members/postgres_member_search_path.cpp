#include "db/members/postgres_member_search_path.h"

#include "db/sql/postgres_result.h"
#include "db/sql/db_error_text.h"

#include <libpq-fe.h>
#include <memory>
#include <string>

namespace velmora {
namespace {

// The schema searched first (pg_temp never holds functions or operators, and a fresh session
// has none) and the path as the login set it. Qualified, since the path is not known yet. The
// session also plans without JIT: the catalogue question asked before each read
// (postgres_catalogue_closure.h) may be estimated costly enough to be compiled, which takes
// seconds where the question itself takes milliseconds, and a member's bounded read gains
// little from it either. And it excludes relations by their CHECKs only where PostgreSQL does by
// default, for children and partitions reached through their parent (and the branches of a
// set operation): the catalogue's verdict counts a CHECK's routines there alone, so an owner's
// `constraint_exclusion = on` must not fold the CHECKs of every table a read names.
constexpr char path_query[] = "SELECT (pg_catalog.current_schemas(true))[1] = 'pg_catalog', "
                              "pg_catalog.current_setting('search_path'), pg_catalog.set_config('jit', 'off', false), "
                              "pg_catalog.set_config('constraint_exclusion', 'partition', false), CURRENT_USER";

} // namespace

Result<PostgresSessionFacts> search_postgres_catalog_first(pg_conn* connection)
{
    PgResult path(PQexecParams(connection, path_query, 0, nullptr, nullptr, nullptr, nullptr, 0));
    if (PQresultStatus(path.get()) != PGRES_TUPLES_OK || PQntuples(path.get()) != 1)
        return make_error(pg_error_text(path.get(), connection));
    PostgresSessionFacts facts { .user = PQgetvalue(path.get(), 0, 4), .search_path = PQgetvalue(path.get(), 0, 1) };
    if (std::string(PQgetvalue(path.get(), 0, 0)) == "t")
        return facts;

    auto const& current = facts.search_path;
    std::string first = current.empty() ? "pg_catalog" : "pg_catalog, " + current;
    char const* values[] = { first.c_str() };
    PgResult set(PQexecParams(connection, "SELECT pg_catalog.set_config('search_path', $1, false)", 1, nullptr, values,
        nullptr, nullptr, 0));
    if (PQresultStatus(set.get()) != PGRES_TUPLES_OK || PQntuples(set.get()) != 1)
        return make_error(pg_error_text(set.get(), connection));
    // The setting as the server now reports it, as current_setting would.
    facts.search_path = PQgetvalue(set.get(), 0, 0);
    return facts;
}

} // namespace velmora
