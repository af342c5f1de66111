/*
 * Reads the session's current role and search path in one round trip with no parameters, and fails
 * with the server's error text unless exactly one row comes back.
 */
#include "db/members/postgres_session_facts.h"

#include "db/sql/db_error_text.h"
#include "db/sql/postgres_result.h"

#include <libpq-fe.h>

namespace velmora {

Result<PostgresSessionFacts> postgres_session_facts(pg_conn* connection)
{
    PgResult facts(PQexecParams(connection, "SELECT CURRENT_USER, pg_catalog.current_setting('search_path')", 0, nullptr,
        nullptr, nullptr, nullptr, 0));
    // Requiring exactly one row keeps the PQgetvalue reads below within the result.
    if (PQresultStatus(facts.get()) != PGRES_TUPLES_OK || PQntuples(facts.get()) != 1)
        return make_error(pg_error_text(facts.get(), connection));
    return PostgresSessionFacts { .user = PQgetvalue(facts.get(), 0, 0), .search_path = PQgetvalue(facts.get(), 0, 1) };
}

} // namespace velmora
