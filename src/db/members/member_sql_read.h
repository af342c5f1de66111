#pragma once

#include "base/result.h"
#include "db/query_result.h"

#include <string_view>

namespace velmora {

class SqlConnection;

/// Runs a member's read-only SQL text on a connection narrowed to reading, such that whatever
/// it computes raises the application's memory by at most `member_read_memory_bound`: SQLite
/// allocates within a budget, PostgreSQL cuts each cell on the server so that a row stays
/// small, MariaDB's client takes no row packet past `member_read_row_byte_limit`. A read that
/// would pass the bound fails with `member_memory_text`.
Status run_member_sql_read(SqlConnection& connection, std::string_view text, QueryResultSink& sink);

} // namespace velmora
