#pragma once

#include "base/result.h"
#include "db/query_result.h"

#include <string_view>

namespace velmora {

class SqlConnection;

/// Runs a member's read-only SQL text on a connection narrowed to reading, bounding what its
/// rows may take: SQLite allocates within a budget, PostgreSQL cuts each cell on the server so
/// that a row stays small, MariaDB's client takes no row packet past
/// `member_read_row_byte_limit`. A read past these fails with `member_memory_text`. They bound
/// rows only: a client reads every message of its server whole (libpq an error, a notice or a
/// plan of any size), which is why members' reads run in a member reader process under a kernel
/// memory limit (`run_in_member_reader`); that, not this, keeps the desktop within
/// `member_read_memory_bound`.
Status run_member_sql_read(SqlConnection& connection, std::string_view text, QueryResultSink& sink);

} // namespace velmora
