#include "db/sql/db_error_text.h"
#include "db/sql/mysql_engine.h"

#include <mutex>
#include <mysql.h>

namespace velmora {

void MysqlCloser::operator()(st_mysql* mysql) const { mysql_close(mysql); }

Result<SqlConnection> open_mysql_connection(DbTarget const& target, DbAccess access, RowCount count)
{
    // The client's global set-up is not safe to race, and every operation has its own thread.
    static std::once_flag library_ready;
    std::call_once(library_ready, [] { mysql_library_init(0, nullptr, nullptr); });

    std::unique_ptr<st_mysql, MysqlCloser> mysql(mysql_init(nullptr));
    if (!mysql)
        return make_error("ERROR 2008 (HY000): MySQL client ran out of memory");

    // TCP even for "localhost", which the client would otherwise take as the local socket.
    unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(mysql.get(), MYSQL_OPT_PROTOCOL, &protocol);
    unsigned int connect_timeout = 8;
    mysql_optionsv(mysql.get(), MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
    // The server could otherwise ask, in answer to any statement, for any file of this
    // machine and receive it.
    unsigned int local_infile = 0;
    mysql_optionsv(mysql.get(), MYSQL_OPT_LOCAL_INFILE, &local_infile);
    // Cells reach the page as JSON text, which must be UTF-8 whatever the server's default.
    mysql_optionsv(mysql.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (target.conn.tls) {
        // Required and verified against the system's roots: never a quiet fall-back to plain.
        my_bool on = 1;
        mysql_optionsv(mysql.get(), MYSQL_OPT_SSL_ENFORCE, &on);
        mysql_optionsv(mysql.get(), MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
    }

    std::string host = target.conn.host.empty() ? "127.0.0.1" : target.conn.host;
    unsigned int port = target.conn.port ? target.conn.port : 3306;
    char const* password = target.password ? target.password->c_str() : nullptr;
    char const* database = target.conn.database.empty() ? nullptr : target.conn.database.c_str();
    // A read-only session must stay one statement per call: with several, a text could end
    // the read-only session and write in the same call.
    unsigned long flags = access == DbAccess::ReadWrite ? CLIENT_MULTI_STATEMENTS : 0;
    if (count == RowCount::Matched)
        flags |= CLIENT_FOUND_ROWS;
    if (!mysql_real_connect(mysql.get(), host.c_str(), target.conn.user.c_str(), password, database, port,
            nullptr, flags))
        return make_error(db_error_text(mysql.get()));

    if (access == DbAccess::ReadOnly) {
        std::string_view statement = "SET SESSION TRANSACTION READ ONLY";
        if (mysql_real_query(mysql.get(), statement.data(), statement.size()) != 0)
            return make_error(db_error_text(mysql.get()));
    }
    return SqlConnection(std::move(mysql), access);
}

} // namespace velmora
