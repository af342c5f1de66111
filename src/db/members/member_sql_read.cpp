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
#include <libpq-fe.h>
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
    MYSQL* mysql = connection.mysql_handle();
    bound_mysql_member_rows(mysql);
    return mysql_member_read_failure(mysql, run_sql_query(connection, text, sink));
}

// A member's PostgreSQL read is sent as the reader checked it: written again from its tree, or
// as the member's own statement where the rewrite would read otherwise. The server's scanner
// reads that text as the check's parser did only with standard_conforming_strings on (a
// backslash in '...' is a plain character, as the parser takes it) and a UTF-8 client encoding;
// the connection sets both as it opens, and the server reports each whenever it changes.
bool postgres_session_reads_as_checked(PGconn* connection)
{
    auto reported = [&](char const* name, std::string_view value) {
        char const* current = PQparameterStatus(connection, name);
        return current && current == value;
    };
    return reported("standard_conforming_strings", "on") && reported("client_encoding", "UTF8");
}

Status run_postgres_read(SqlConnection& connection, std::string_view text, QueryResultSink& sink)
{
    if (!postgres_session_reads_as_checked(connection.postgres_handle()))
        return make_error("อ่านข้อมูลไม่สำเร็จ: การเชื่อมต่อ PostgreSQL ไม่ได้ใช้ standard_conforming_strings = on "
                          "และ client_encoding = UTF8 ซึ่งการตรวจคำสั่งอ่านตามนั้น จึงไม่ส่งคำสั่งนี้");
    // Cells past what the member can see are never sent.
    return run_postgres_bounded_read(connection.postgres_handle(), text, sink, member_read_row_byte_limit,
        member_result_max_chars + 1);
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
        return run_postgres_read(connection, text, sink);
    }
    return make_error("unknown SQL engine");
}

void bound_mysql_member_rows(st_mysql* mysql)
{
    // The client's MYSQL_OPT_MAX_ALLOWED_PACKET is read only while connecting, into this field,
    // which every later read checks; a larger row packet is then refused before it is buffered.
    mysql->net.max_packet_size = member_read_row_byte_limit;
}

Status mysql_member_read_failure(st_mysql* mysql, Status status)
{
    if (status.ok())
        return status;
    // The client refuses a packet past the bound before it buffers it, closes the connection
    // and reports the connection lost (CR_SERVER_LOST), but its network layer keeps the cause:
    // error 1 when it refused to grow its buffer (the packet's size, or no memory left), 2 when
    // reading the socket failed. A connection that broke (a restarted server, KILL CONNECTION,
    // a dropped network) is no memory matter, and the member is told so.
    auto error = mysql_errno(mysql);
    bool buffer_refused = mysql->net.error == 1;
    if (error == CR_NET_PACKET_TOO_LARGE || (error == CR_SERVER_LOST && buffer_refused))
        return make_error(member_memory_text());
    if (error == CR_SERVER_LOST || error == CR_SERVER_GONE_ERROR)
        return make_error(std::string(server_lost_text) + ": " + status.error().message);
    return status;
}

} // namespace velmora
