#pragma once

#include "base/result.h"
#include "db/query_result.h"

#include <string_view>

struct st_mysql;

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

/// Holds a MariaDB session's row packets within `member_read_row_byte_limit`, for every later
/// statement of a member's read.
void bound_mysql_member_rows(st_mysql* mysql);

/// A member's MariaDB statement's failure as the member reads it: a row past the bound is
/// `member_memory_text`, a broken connection `server_lost_text` and the client's text.
Status mysql_member_read_failure(st_mysql* mysql, Status status);

} // namespace velmora
