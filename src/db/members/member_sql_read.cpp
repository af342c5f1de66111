#include "db/members/member_sql_read.h"

#include "db/members/member_db_query.h"
#include "db/members/sqlite_member_authorizer.h"
#include "db/query_bounds.h"
#include "db/sql/postgres_engine.h"
#include "db/sql/run_sql_query.h"
#include "db/sql/sql_connection.h"
#include "db/sql/sqlite_memory_budget.h"
#include "db/work_limits.h"

#include <errmsg.h>
#include <mysql.h>

namespace velmora {
namespace {

Status run_sqlite_read(SqlConnection& connection, std::string_view text, QueryResultSink& sink)
{
    SqliteMemoryBudget budget(member_sqlite_allocation_limit);
    (void)take_sqlite_member_refusal();
    auto status = run_sql_query(connection, text, sink);
    auto refusal = take_sqlite_member_refusal();
    if (!status.ok() && refusal)
        return make_error(std::move(*refusal));
    if (!status.ok() && budget.exceeded())
        return make_error(member_memory_text());
    return status;
}

Status run_mysql_read(SqlConnection& connection, std::string_view text, QueryResultSink& sink)
{
    // The client's MYSQL_OPT_MAX_ALLOWED_PACKET is read only while connecting, into this field,
    // which every later read checks; a larger row packet is then refused before it is buffered.
    MYSQL* mysql = connection.mysql_handle();
    mysql->net.max_packet_size = member_read_row_byte_limit;
    auto status = run_sql_query(connection, text, sink);
    // The refused packet closes the connection, and the client reports that as the connection
    // lost (CR_SERVER_LOST) rather than as the packet too large; on a read that the server has
    // answered this far, that is the row past the bound.
    if (!status.ok() && (mysql_errno(mysql) == CR_SERVER_LOST || mysql_errno(mysql) == CR_NET_PACKET_TOO_LARGE))
        return make_error(member_memory_text());
    return status;
}

} // namespace

Status run_member_sql_read(SqlConnection& connection, std::string_view text, QueryResultSink& sink)
{
    switch (connection.engine()) {
    case SqlEngine::Sqlite:
        return run_sqlite_read(connection, text, sink);
    case SqlEngine::Mysql:
        return run_mysql_read(connection, text, sink);
    case SqlEngine::Postgres:
        // Cells past what the member can see are never sent.
        return run_postgres_bounded_read(connection.postgres_handle(), text, sink, member_read_row_byte_limit,
            member_result_max_chars + 1);
    }
    return make_error("unknown SQL engine");
}

} // namespace velmora
