#pragma once

#include <string>

struct st_mysql;
struct pg_conn;
struct pg_result;

namespace velmora {

/// The MySQL client's last error as "ERROR <code> (<SQLSTATE>): <message>", the form the
/// engine's own command-line client shows, for server and client errors alike.
std::string db_error_text(st_mysql* mysql);

/// The PostgreSQL client's text for a failed connection or session statement.
std::string db_error_text(pg_conn const* connection);

/// The text of a failed PostgreSQL statement: the server's message alone when the server
/// reported the error, otherwise the client's text.
std::string pg_error_text(pg_result const* result, pg_conn const* connection);

} // namespace velmora
