#pragma once

#include "base/result.h"
#include "db/call_end.h"
#include "db/db_target.h"
#include "db/members/postgres_catalogue_answer_cache.h"
#include "db/members/postgres_catalogue_wire.h"
#include "db/members/postgres_session_facts.h"
#include "db/sql/sql_connection.h"

#include <chrono>
#include <memory>
#include <string>

namespace velmora {

/// What one question on a warm session came to.
struct PostgresWarmAnswer {
    std::string line;           // the answer for the reader (`postgres_catalogue_wire.h`)
    bool reusable { false };    // the session may answer the next question
    bool connection_lost { false }; // the connection broke: another session may answer it
    bool kept { false };        // the session's kept answer, read at the very same snapshot
};

/// A session of the desktop on a saved PostgreSQL connection that answers members' catalogue
/// questions: opened with the connection's login and narrowed as a member's session is
/// (`limit_to_member_reading`: the reading role, `pg_catalog` first on the search path, no JIT),
/// every transaction read-only, `statement_timeout` at the members' time limit, and the check's
/// statements prepared once and planned once (`plan_cache_mode = force_generic_plan`), so a
/// question costs its execution alone. Each statement runs inside a wrapper that withholds, on
/// the server, a row past `postgres_catalogue_row_byte_limit`, and its rows are read one at a
/// time into the answer within `postgres_catalogue_reply_byte_limit`; past either the answer is
/// a failure. It keeps its answers (`PostgresCatalogueAnswerCache`) and gives one again only
/// while the server's snapshot is the one it was read at, so every question sees the catalogue
/// as it stands. Closed when dropped.
class PostgresWarmSession {
public:
    static Result<std::unique_ptr<PostgresWarmSession>> open(DbTarget const& target, std::chrono::milliseconds statement_limit);

    PostgresWarmSession(PostgresWarmSession const&) = delete;
    PostgresWarmSession& operator=(PostgresWarmSession const&) = delete;
    ~PostgresWarmSession();

    /// Runs the question's statement until `deadline`; cancelled on the server when `call` or
    /// the application ends. Only one question at a time.
    PostgresWarmAnswer answer(PostgresCatalogueAsked const& asked, std::chrono::steady_clock::time_point deadline,
        CallEnd* call);

    /// The role and search path the statements run under.
    PostgresSessionFacts const& facts() const { return m_facts; }

    struct Cancel;

private:
    explicit PostgresWarmSession(SqlConnection connection);

    SqlConnection m_connection;
    std::shared_ptr<Cancel> m_cancel;
    PostgresSessionFacts m_facts;
    PostgresCatalogueAnswerCache m_answers;
};

} // namespace velmora
