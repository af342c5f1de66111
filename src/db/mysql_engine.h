#pragma once

#include "base/result.h"
#include "db/query_result.h"
#include "db/sql_connection.h"

#include <string_view>

namespace velmora {

/// Connects over TCP (8 s connect limit), with required and verified TLS when the connection
/// asks for it; read-only access runs a read-only session that accepts one statement a call.
Result<SqlConnection> open_mysql_connection(DbTarget const& target, DbAccess access);

/// Runs the text over the text protocol and keeps its first result.
Result<QueryResult> run_mysql_query(st_mysql* mysql, std::string_view text);

} // namespace velmora
