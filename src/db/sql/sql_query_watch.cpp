#include "db/sql/sql_query_watch.h"

#include "db/sql/mysql_engine.h"
#include "db/sql/sqlite_file_gate.h"

#include <atomic>
#include <condition_variable>
#include <libpq-fe.h>
#include <mutex>
#include <mysql.h>
#include <sqlite3.h>

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

// How long after a member's limit the query is cancelled from here, should the text have
// lifted the engine's own limit (`set_config('statement_timeout', '0', true)` is a plain read).
constexpr std::chrono::milliseconds backstop_grace { 1000 };

// SQLite asks the progress handler after this many virtual machine steps: often enough to stop
// within a few milliseconds, rarely enough to cost nothing measurable.
constexpr int sqlite_progress_steps = 1000;

struct PgCancelFree {
    void operator()(PGcancel* cancel) const { PQfreeCancel(cancel); }
};

} // namespace

struct SqlQueryWatch::State {
    SqlEngine engine;
    DbTarget target;
    sqlite3* sqlite { nullptr };
    std::unique_ptr<PGcancel, PgCancelFree> postgres;
    unsigned long mysql_thread { 0 };
    // Shared with the connection, which calls it to stop a statement early (MySQL); emptied
    // when the watch goes, since the connection may outlive it.
    std::shared_ptr<std::function<void()>> statement_stopper;

    Clock::time_point started { Clock::now() };
    std::optional<std::chrono::milliseconds> limit;
    // Shared with the connection, which sends no statement once it is set.
    std::shared_ptr<std::atomic<bool>> cancelled { std::make_shared<std::atomic<bool>>(false) };
    std::atomic<bool> expired { false };

    // The backstop timer of a member's query.
    std::mutex mutex;
    std::condition_variable wake;
    bool finished { false };
    std::thread backstop;

    // Last, so they are released first: no cancel runs once the rest starts going away.
    std::optional<MemberFileUse> member_file_use;
    MemberFileTurns* file_turns_entered { nullptr };
    CallEnd::Subscription on_application_end;
    CallEnd::Subscription on_call_end;

    bool past_limit() const { return limit && Clock::now() >= started + *limit; }

    void cancel_on_server()
    {
        switch (engine) {
        case SqlEngine::Sqlite:
            sqlite3_interrupt(sqlite);
            break;
        case SqlEngine::Postgres: {
            char error[256];
            (void)PQcancel(postgres.get(), error, sizeof error);
            break;
        }
        case SqlEngine::Mysql: {
            // The running session is busy with the query; a second session of the same login
            // may stop its own login's query.
            auto killer = open_mysql_connection(target, DbAccess::ReadWrite, RowCount::Changed);
            if (killer.ok()) {
                auto kill = "KILL QUERY " + std::to_string(mysql_thread);
                (void)mysql_real_query(killer.value().mysql_handle(), kill.data(), kill.size());
            }
            break;
        }
        }
    }

    void run_backstop()
    {
        // SQLite's own limit is the progress handler, which it asks only between steps of its
        // machine; one step may be long (a count of a whole table, an integrity check's walk
        // over every page) yet stops at an interrupt from here all the same. Both are this
        // process's, and nothing a text says lifts either, so SQLite is interrupted at the limit.
        auto grace = engine == SqlEngine::Sqlite ? std::chrono::milliseconds(0) : backstop_grace;
        std::unique_lock lock(mutex);
        if (wake.wait_until(lock, started + *limit + grace, [this] { return finished; }))
            return;
        expired = true;
        lock.unlock();
        cancel_on_server();
    }

    // A member's work on a SQLite file stops for an owner's write on it as for its own limit.
    void give_way_to_owner()
    {
        expired = true;
        *cancelled = true;
        cancel_on_server();
    }

    void stop_backstop()
    {
        if (!backstop.joinable())
            return;
        {
            std::lock_guard guard(mutex);
            finished = true;
        }
        wake.notify_all();
        backstop.join();
    }
};

namespace {

int sqlite_progress(void* context)
{
    auto& state = *static_cast<SqlQueryWatch::State*>(context);
    return *state.cancelled || state.past_limit() ? 1 : 0;
}

// The limit as the engine's own setting. A failure is not fatal: the backstop still stops it.
void apply_engine_limit(SqlQueryWatch::State& state, SqlConnection& connection, std::chrono::milliseconds limit)
{
    switch (state.engine) {
    case SqlEngine::Sqlite:
        break; // the progress handler checks the limit
    case SqlEngine::Postgres: {
        // Both in one round trip, as SET statements, which read nothing of the catalogue and so
        // never wait behind a lock on it. A member's query runs in a reader process that the
        // desktop may kill: the server then looks for its client every second while the query
        // runs, instead of only when it next writes to it (PostgreSQL 14 and later; on older
        // servers the time limit stops the query anyway).
        auto* postgres = connection.postgres_handle();
        auto statement = "SET statement_timeout = " + std::to_string(limit.count());
        if (PQserverVersion(postgres) >= 140000)
            statement += "; SET client_connection_check_interval = 1000";
        PQclear(PQexec(postgres, statement.c_str()));
        break;
    }
    case SqlEngine::Mysql: {
        // MariaDB counts in seconds with a fraction; MySQL has its own setting, in milliseconds.
        auto mariadb = "SET SESSION max_statement_time = " + std::to_string(limit.count() / 1000) + "."
            + std::to_string(1000 + limit.count() % 1000).substr(1);
        auto mysql = "SET SESSION max_execution_time = " + std::to_string(limit.count());
        if (mysql_real_query(connection.mysql_handle(), mariadb.data(), mariadb.size()) != 0)
            (void)mysql_real_query(connection.mysql_handle(), mysql.data(), mysql.size());
        break;
    }
    }
}

} // namespace

Result<SqlQueryWatch> SqlQueryWatch::start(SqlConnection& connection, DbTarget const& target, QueryBounds const& bounds)
{
    auto state = std::make_unique<State>();
    state->engine = connection.engine();
    state->limit = bounds.time_limit;
    switch (state->engine) {
    case SqlEngine::Sqlite:
        state->sqlite = connection.sqlite_handle();
        // An interrupt that comes between two statements is forgotten when the next one starts;
        // the handler keeps a cancel standing for every later statement of the work.
        sqlite3_progress_handler(state->sqlite, sqlite_progress_steps, sqlite_progress, state.get());
        break;
    case SqlEngine::Postgres:
        state->postgres.reset(PQgetCancel(connection.postgres_handle()));
        break;
    case SqlEngine::Mysql:
        state->target = target;
        state->mysql_thread = mysql_thread_id(connection.mysql_handle());
        state->statement_stopper = std::make_shared<std::function<void()>>([raw = state.get()] { raw->cancel_on_server(); });
        connection.stop_statement_with(state->statement_stopper);
        break;
    }
    if (bounds.time_limit) {
        apply_engine_limit(*state, connection, *bounds.time_limit);
        state->backstop = std::thread([raw = state.get()] { raw->run_backstop(); });
    }
    auto cancel = [raw = state.get()] {
        *raw->cancelled = true;
        raw->cancel_on_server();
    };
    state->on_application_end = application_end().on_end(cancel);
    if (bounds.call)
        state->on_call_end = bounds.call->on_end(cancel);
    connection.refuse_statements_after(state->cancelled);
    SqlQueryWatch watch(std::move(state));
    auto& started = *watch.m_state;
    // A member's work waits for an owner's write on its file, and gives way to the next one.
    if (auto file = connection.sqlite_file(); file && bounds.time_limit) {
        auto give_way = [raw = &started] { raw->give_way_to_owner(); };
        auto deadline = started.started + *bounds.time_limit;
        bool entered = false;
        if (bounds.file_turns) {
            entered = bounds.file_turns->enter(*file, give_way, deadline, bounds.call);
            if (entered)
                started.file_turns_entered = bounds.file_turns;
        } else if (auto use = use_file_as_member(*file, give_way, deadline, bounds.call)) {
            started.member_file_use.emplace(std::move(*use));
            entered = true;
        }
        if (!entered) {
            bool call_ended = bounds.call && bounds.call->ended();
            return make_error(call_ended ? std::string(cancelled_text) : time_limit_text(*bounds.time_limit));
        }
    }
    // Ended before the query was sent: a cancel finds nothing running, so nothing is sent.
    if (auto text = watch.stop_text())
        return make_error(*text);
    return watch;
}

SqlQueryWatch::SqlQueryWatch(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

SqlQueryWatch::SqlQueryWatch(SqlQueryWatch&&) noexcept = default;

SqlQueryWatch::~SqlQueryWatch()
{
    if (!m_state)
        return;
    m_state->on_call_end = {};
    m_state->on_application_end = {};
    m_state->member_file_use.reset();
    if (m_state->file_turns_entered)
        m_state->file_turns_entered->leave();
    m_state->stop_backstop();
    if (m_state->statement_stopper)
        *m_state->statement_stopper = nullptr;
    if (m_state->sqlite)
        sqlite3_progress_handler(m_state->sqlite, 0, nullptr, nullptr);
}

std::optional<std::string> SqlQueryWatch::stop_text() const
{
    // Stopped for its time (by the backstop, or to let an owner's write in) before any cancel.
    if (m_state->limit && m_state->expired)
        return time_limit_text(*m_state->limit);
    if (*m_state->cancelled)
        return std::string(cancelled_text);
    if (m_state->limit && m_state->past_limit())
        return time_limit_text(*m_state->limit);
    return std::nullopt;
}

} // namespace velmora
