#pragma once

#include "base/result.h"
#include "db/query_result.h"
#include "db/sql/sql_connection.h"
#include "db/sql/statement_values.h"

#include <string_view>

namespace velmora {

/// Connects over TCP (8 s connect limit), with required and verified TLS when the connection
/// asks for it; read-only access runs a read-only session that accepts one statement a call.
Result<SqlConnection> open_mysql_connection(DbTarget const& target, DbAccess access, RowCount count);

/// Runs the text over the text protocol and hands its first result to the sink, row by row as
/// the server sends it. Once the sink needs no more rows, `stop_statement` (when given) stops
/// the statement on the server, so that the rest is neither computed nor sent.
Status run_mysql_query(st_mysql* mysql, std::string_view text, QueryResultSink& sink,
    std::function<void()> const& stop_statement = {});

/// A text as a string literal in quotes, escaped by the client for this connection's server
/// (backslashes too, unless the server's mode makes them plain characters).
std::string mysql_literal(st_mysql* mysql, std::string_view text);

/// Runs one statement as a server-side prepared statement with the values as its positional
/// parameters (text as a byte string, none as NULL); the server's affected-rows count.
Result<uint64_t> execute_mysql_statement(st_mysql* mysql, std::string_view text, StatementValues const& values);

} // namespace velmora
