/*
 * Turns the MySQL and PostgreSQL clients' error state into one-line texts. For a failed PostgreSQL
 * statement, the server's primary message is preferred, then the result's whole message, then the
 * connection's message.
 */
#include "db/sql/db_error_text.h"

#include <libpq-fe.h>
#include <mysql.h>

namespace velmora {
namespace {

// libpq ends its messages with a line feed (and sometimes adds a tab-indented hint line).
std::string without_trailing_space(char const* text)
{
    // A null message becomes empty, and trailing line feeds, spaces and tabs are then dropped.
    std::string out = text ? text : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\t'))
        out.pop_back();
    return out;
}

} // namespace

std::string db_error_text(st_mysql* mysql)
{
    return "ERROR " + std::to_string(mysql_errno(mysql)) + " (" + mysql_sqlstate(mysql) + "): " + mysql_error(mysql);
}

std::string db_error_text(pg_conn const* connection)
{
    return without_trailing_space(PQerrorMessage(connection));
}

std::string pg_error_text(pg_result const* result, pg_conn const* connection)
{
    if (result) {
        if (char const* message = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY))
            return message;
        // A result message that is empty after trimming counts as none, so the connection's text
        // is used instead.
        if (auto text = without_trailing_space(PQresultErrorMessage(result)); !text.empty())
            return text;
    }
    return db_error_text(connection);
}

} // namespace velmora
