#include "db/members/postgres_warm_session.h"

#include "db/members/member_read_guard.h"
#include "db/query_bounds.h"
#include "db/sql/db_error_text.h"
#include "db/sql/postgres_result.h"

#include <algorithm>
#include <atomic>
#include <libpq-fe.h>
#include <poll.h>
#include <vector>

namespace velmora {

using Clock = std::chrono::steady_clock;

struct PostgresWarmSession::Cancel {
    explicit Cancel(PGconn* connection)
        : handle(PQgetCancel(connection))
    {
    }
    ~Cancel() { PQfreeCancel(handle); }

    void send()
    {
        sent = true;
        char error[256];
        (void)PQcancel(handle, error, sizeof error);
    }

    PGcancel* handle;
    std::atomic<bool> sent { false };
};

namespace {

// How long a cancelled statement has to end before its session is given up.
constexpr std::chrono::milliseconds cancel_grace { 1000 };

constexpr unsigned int text_type = 25; // the snapshot's parameter

// The statement as the warm session prepares it. Its first column is the statement's snapshot
// (`pg_current_snapshot()`), and the statement itself runs only where that snapshot is not the
// last parameter, the one its kept answer was read at: the answer of a question asked again
// while the catalogue stands still costs one round trip that reads nothing. Every row comes with
// whether its text form passes the row bound, and such a row comes without its cells, so the
// client never reads a row past the bound whatever the catalogue holds (an owner's function body
// of any length). One row of the snapshot alone (`too_big` NULL) stands for no rows. The
// statement's own columns keep their types, and so the text the server writes for them.
std::string bounded(PostgresCatalogueStatement const& statement, int columns)
{
    std::string names;
    std::string cells;
    for (int column = 1; column <= columns; ++column) {
        auto name = "c" + std::to_string(column);
        names += (column > 1 ? ", " : "") + name;
        cells += ", CASE WHEN b.too_big THEN NULL ELSE b." + name + " END";
    }
    auto snapshot = std::string("pg_catalog.pg_current_snapshot()::pg_catalog.text");
    return "SELECT s.snapshot, b.too_big" + cells + " FROM (SELECT " + snapshot + ") AS s(snapshot) LEFT JOIN ("
        + "SELECT q.*, pg_catalog.octet_length(q::pg_catalog.text) OPERATOR(pg_catalog.>) "
        + std::to_string(postgres_catalogue_row_byte_limit) + " AS too_big FROM (\n" + statement.text + "\n) AS q(" + names
        + ") WHERE " + snapshot + " OPERATOR(pg_catalog.<>) $" + std::to_string(statement.parameter_types.size() + 1)
        + "::pg_catalog.text) AS b ON true";
}

// What the cache keys an answer by: the statement and its parameters, each told apart by its length.
std::string question_key(PostgresCatalogueAsked const& asked)
{
    std::string key(asked.statement->name);
    for (auto const& parameter : asked.parameters)
        key += "\n" + std::to_string(parameter.size()) + ":" + parameter;
    return key;
}

Status prepare(PGconn* connection, PostgresCatalogueStatement const& statement)
{
    auto name = std::string(statement.name);
    auto inner = name + "_unbounded";
    auto count = static_cast<int>(statement.parameter_types.size());
    PgResult prepared(PQprepare(connection, inner.c_str(), statement.text.c_str(), count, statement.parameter_types.data()));
    if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
        return make_error(pg_error_text(prepared.get(), connection));
    PgResult described(PQdescribePrepared(connection, inner.c_str()));
    if (PQresultStatus(described.get()) != PGRES_COMMAND_OK)
        return make_error(pg_error_text(described.get(), connection));
    auto wrapped = bounded(statement, PQnfields(described.get()));
    std::vector<unsigned int> types(statement.parameter_types.begin(), statement.parameter_types.end());
    types.push_back(text_type);
    PgResult ready(PQprepare(connection, name.c_str(), wrapped.c_str(), count + 1, types.data()));
    if (PQresultStatus(ready.get()) != PGRES_COMMAND_OK)
        return make_error(pg_error_text(ready.get(), connection));
    return Ok {};
}

// Waits until the connection has something to read (and, while `writing`, room to write) or
// `until` passes; false when it passed.
bool wait_for(PGconn* connection, bool writing, Clock::time_point until)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0)
        return false;
    pollfd ready { PQsocket(connection), static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0 };
    return ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 60'000))) != 0;
}

} // namespace

PostgresWarmSession::PostgresWarmSession(SqlConnection connection)
    : m_connection(std::move(connection))
    , m_cancel(std::make_shared<Cancel>(m_connection.postgres_handle()))
{
}

PostgresWarmSession::~PostgresWarmSession() = default;

Result<std::unique_ptr<PostgresWarmSession>> PostgresWarmSession::open(DbTarget const& target,
    std::chrono::milliseconds statement_limit)
{
    auto connection = TRY(open_sql_connection(target, DbAccess::ReadOnly));
    auto facts = TRY(limit_to_member_reading(connection));
    PGconn* pg = connection.postgres_handle();
    // What a member's own session sets around its read, for the whole session here; the name
    // shows the owner what the session is in the server's list of sessions.
    auto settings = "SET statement_timeout = " + std::to_string(statement_limit.count())
        + "; SET default_transaction_read_only = on; SET plan_cache_mode = force_generic_plan;"
          " SET application_name = 'velmora catalogue'";
    PgResult set(PQexec(pg, settings.c_str()));
    if (PQresultStatus(set.get()) != PGRES_COMMAND_OK)
        return make_error(pg_error_text(set.get(), pg));
    for (auto const& statement : postgres_catalogue_statements())
        TRY(prepare(pg, statement));
    std::unique_ptr<PostgresWarmSession> session(new PostgresWarmSession(std::move(connection)));
    session->m_facts = std::move(*facts);
    // Questions wait within their deadline for the server, never in the client library.
    if (PQsetnonblocking(pg, 1) != 0)
        return make_error(db_error_text(pg));
    return session;
}

PostgresWarmAnswer PostgresWarmSession::answer(PostgresCatalogueAsked const& asked, Clock::time_point deadline, CallEnd* call)
{
    PGconn* pg = m_connection.postgres_handle();
    auto lost = [&] {
        return PostgresWarmAnswer { .line = postgres_catalogue_failed_line(db_error_text(pg)),
            .reusable = false,
            .connection_lost = PQstatus(pg) == CONNECTION_BAD };
    };
    auto out_of_time = [] {
        return PostgresWarmAnswer { .line = postgres_catalogue_failed_line("the catalogue did not answer in time"),
            .reusable = false,
            .connection_lost = false };
    };
    auto key = question_key(asked);
    std::string kept_snapshot(m_answers.snapshot_of(key));
    std::vector<char const*> values;
    for (auto const& parameter : asked.parameters)
        values.push_back(parameter.c_str());
    values.push_back(kept_snapshot.c_str());
    auto name = std::string(asked.statement->name);
    if (PQsendQueryPrepared(pg, name.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0) != 1)
        return lost();
    (void)PQsetSingleRowMode(pg);

    // The member hanging up, or the application ending, cancels the statement on the server.
    std::atomic<bool> called_off { false };
    auto call_off = [&called_off, cancel = m_cancel] {
        called_off = true;
        cancel->send();
    };
    auto on_application_end = application_end().on_end(call_off);
    CallEnd::Subscription on_call_end;
    if (call)
        on_call_end = call->on_end(call_off);

    auto wait_until = deadline;
    bool timed_out = false;
    // Past the deadline the statement is cancelled, and given up a moment later.
    auto waited = [&](bool writing) {
        if (wait_for(pg, writing, wait_until))
            return true;
        if (timed_out)
            return false;
        timed_out = true;
        m_cancel->send();
        wait_until = Clock::now() + cancel_grace;
        return wait_for(pg, writing, wait_until);
    };
    int flushed;
    while ((flushed = PQflush(pg)) == 1) {
        if (!waited(true))
            return out_of_time();
        if (PQconsumeInput(pg) != 1)
            return lost();
    }
    if (flushed != 0)
        return lost();

    PostgresCatalogueRowsLine rows;
    std::optional<std::string> snapshot;
    bool too_big = false;
    std::optional<std::string> failure;
    std::vector<std::optional<std::string_view>> cells;
    while (true) {
        while (PQisBusy(pg)) {
            if (!waited(false))
                return out_of_time();
            if (PQconsumeInput(pg) != 1)
                return lost();
        }
        PgResult result(PQgetResult(pg));
        if (!result)
            break;
        auto status = PQresultStatus(result.get());
        if (status == PGRES_SINGLE_TUPLE && !snapshot)
            snapshot = PQgetvalue(result.get(), 0, 0);
        // The row of the snapshot alone stands for no rows.
        if (status == PGRES_SINGLE_TUPLE && !too_big && !PQgetisnull(result.get(), 0, 1)) {
            cells.clear();
            too_big = std::string_view(PQgetvalue(result.get(), 0, 1)) == "t";
            for (int field = 2; field < PQnfields(result.get()) && !too_big; ++field) {
                if (PQgetisnull(result.get(), 0, field))
                    cells.emplace_back();
                else
                    cells.emplace_back(std::string_view(PQgetvalue(result.get(), 0, field),
                        static_cast<size_t>(PQgetlength(result.get(), 0, field))));
            }
            too_big = too_big || !rows.add(cells);
            // The rest is of no use: stop it on the server rather than read it.
            if (too_big)
                m_cancel->send();
        } else if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && !failure) {
            failure = pg_error_text(result.get(), pg);
        }
    }
    if (PQstatus(pg) == CONNECTION_BAD)
        return lost();
    // A session whose statement was cancelled is not used again: a cancel that reached the
    // server late could otherwise stop the next question.
    bool reusable = !m_cancel->sent;
    if (too_big)
        return { .line = postgres_catalogue_failed_line("the catalogue's answer passed its bound"), .reusable = false,
            .connection_lost = false };
    if (called_off)
        return { .line = postgres_catalogue_failed_line(cancelled_text), .reusable = false, .connection_lost = false };
    if (timed_out)
        return out_of_time();
    if (failure)
        return { .line = postgres_catalogue_failed_line(*failure), .reusable = reusable, .connection_lost = false };
    if (!snapshot)
        return { .line = postgres_catalogue_failed_line("the catalogue answered no snapshot"), .reusable = reusable,
            .connection_lost = false };
    if (*snapshot == kept_snapshot) {
        if (auto const* kept = m_answers.answer_at(key, *snapshot))
            return { .line = *kept, .reusable = reusable, .connection_lost = false, .kept = true };
    }
    auto line = std::move(rows).finish(m_facts);
    m_answers.keep(key, std::move(*snapshot), line);
    return { .line = std::move(line), .reusable = reusable, .connection_lost = false };
}

} // namespace velmora
