#pragma once

#include "base/result.h"
#include "db/query_result.h"
#include "db/sql_connection.h"

#include <string_view>

namespace velmora {

/// Runs one SQL text, unchanged, on the open connection and converts its rows (at most
/// `query_row_cap` kept); failures are the engine client's error texts.
Result<QueryResult> run_sql_query(SqlConnection& connection, std::string_view text);

} // namespace velmora
