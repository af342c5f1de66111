#pragma once

#include "base/json.h"
#include "base/result.h"
#include "db/db_target.h"
#include "db/sql_connection.h"

#include <string_view>

namespace velmora {

struct AppState;

/// Runs one command text on a saved connection of a project: SQL for the SQL engines (the
/// `QueryResult` object), a JSON command for MongoDB or a command line for Redis ({"reply"}).
/// Read-only access refuses, before anything is opened, every text the read-only classifier
/// does not pass, and the SQL engines then also refuse writes themselves.
Result<Json> run_query(AppState& state, std::string_view team, std::string_view conn, std::string_view text,
    DbAccess access);

/// Who a text runs for. A member's read-only SQL text also runs on a connection narrowed to
/// reading by the engine's own rights (`limit_to_member_reading`).
enum class QueryCaller { Owner, Member };

/// `run_query` on a connection already found, for a caller that must run on exactly the
/// connection it decided about rather than on whatever a second look-up finds.
Result<Json> run_query_on(DbTarget const& target, std::string_view text, DbAccess access,
    QueryCaller caller = QueryCaller::Owner);

} // namespace velmora
