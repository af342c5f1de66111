#pragma once

#include "base/result.h"
#include "db/call_end.h"
#include "db/db_target.h"
#include "db/query_bounds.h"
#include "db/sql/sql_connection.h"

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace velmora {

/// Watches the SQL work of one connection (a query text, or the few statements of a table page
/// or a row edit) from just after the connection opened until it is dropped: applies a member's
/// time limit on the engine (PostgreSQL `statement_timeout`, MariaDB `max_statement_time`, a
/// SQLite progress handler), and cancels the running statement on the server when the
/// application ends, when the caller's call ends, or, should a member's text have lifted the
/// engine's limit, a moment after the limit has passed. Every operation that opens a SQL
/// connection starts one, so the application's end reaches all of them. Drop it before the
/// connection.
class SqlQueryWatch {
public:
    static Result<SqlQueryWatch> start(SqlConnection& connection, DbTarget const& target, QueryBounds const& bounds);

    SqlQueryWatch(SqlQueryWatch&&) noexcept;
    SqlQueryWatch& operator=(SqlQueryWatch&&) = delete;
    ~SqlQueryWatch();

    /// The query's result, or, when the limit or a cancel stopped it, the text that says so
    /// instead of the engine's own.
    template<typename T>
    Result<T> outcome(Result<T> result) const
    {
        if (result.ok())
            return result;
        if (auto text = stop_text())
            return make_error(*text);
        return result;
    }

    /// Whether the limit or a cancel has stopped the work, so that its later statements would
    /// fail the same way.
    bool stopped() const { return stop_text().has_value(); }

    struct State;

private:
    explicit SqlQueryWatch(std::unique_ptr<State>);
    std::optional<std::string> stop_text() const;

    std::unique_ptr<State> m_state;
};

} // namespace velmora
