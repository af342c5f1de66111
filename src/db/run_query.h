#pragma once

#include "base/json_text_writer.h"
#include "base/result.h"
#include "db/db_target.h"
#include "db/query_bounds.h"
#include "db/sql/sql_connection.h"

#include <string_view>

namespace velmora {

struct AppState;

/// Runs one command text on a saved connection of a project: SQL for the SQL engines (the
/// `QueryResult` object), a JSON command for MongoDB or a command line for Redis ({"reply"}).
/// Read-only access refuses, before anything is opened, every text the read-only classifier
/// does not pass, and the SQL engines then also refuse writes themselves. The answer is its
/// JSON text; past `owner_answer_byte_limit` the call fails instead.
Result<JsonText> run_query(AppState& state, std::string_view team, std::string_view conn, std::string_view text,
    DbAccess access);

/// `run_query` on a connection already found, for a caller that must run on exactly the
/// connection it decided about rather than on whatever a second look-up finds. `bounds` adds a
/// member's time limit and the caller's end to the application's end, which cancels every
/// SQL query still running.
Result<JsonText> run_query_on(DbTarget const& target, std::string_view text, DbAccess access,
    QueryBounds const& bounds = {});

/// `run_query_on` for a member: the answer's text cut after `max_chars` characters, ending in
/// "…" when it was longer. SQL rows are read only until the cut is reached.
Result<std::string> run_query_cut(DbTarget const& target, std::string_view text, DbAccess access, size_t max_chars,
    QueryBounds const& bounds = {});

} // namespace velmora
