/*
 * Runs one MySQL statement with its values bound as parameters, and quotes a string as a MySQL
 * literal. execute_mysql_statement initialises a statement handle, prepares the text, checks that
 * the placeholder count matches the values, binds each value as a string or NULL, executes, and
 * answers the affected row count. The Statement owner closes the handle on every return path,
 * including each early error.
 */
#include "db/sql/mysql_engine.h"

#include "db/sql/db_error_text.h"

#include <mysql.h>

namespace velmora {
namespace {

struct StatementClose {
    void operator()(MYSQL_STMT* statement) const { mysql_stmt_close(statement); }
};
using Statement = std::unique_ptr<MYSQL_STMT, StatementClose>;

// The same "ERROR <code> (<SQLSTATE>): <message>" form as the connection's errors.
std::string statement_error_text(MYSQL_STMT* statement)
{
    return "ERROR " + std::to_string(mysql_stmt_errno(statement)) + " (" + mysql_stmt_sqlstate(statement)
        + "): " + mysql_stmt_error(statement);
}

} // namespace

std::string mysql_literal(st_mysql* mysql, std::string_view text)
{
    // The escaper may write two bytes for each input byte plus a terminating NUL, so 2n+1 is the
    // most it can need: a 3-byte text gets 7 bytes. The resize below then keeps only the length it
    // reports.
    std::string escaped(text.size() * 2 + 1, '\0');
    unsigned long length = mysql_real_escape_string(mysql, escaped.data(), text.data(), text.size());
    escaped.resize(length);
    return "'" + escaped + "'";
}

Result<uint64_t> execute_mysql_statement(st_mysql* mysql, std::string_view text, StatementValues const& values)
{
    Statement statement(mysql_stmt_init(mysql));
    if (!statement)
        return make_error(db_error_text(mysql));
    if (mysql_stmt_prepare(statement.get(), text.data(), text.size()) != 0)
        return make_error(statement_error_text(statement.get()));
    // Values must match placeholders one for one: three "?" with two values fails here, before
    // anything is bound.
    if (mysql_stmt_param_count(statement.get()) != values.size())
        return make_error("คำสั่งนี้ต้องการค่าพารามิเตอร์ " + std::to_string(mysql_stmt_param_count(statement.get()))
            + " ค่า แต่มี " + std::to_string(values.size()) + " ค่า");

    // The binds point into lengths and nulls by address, so these three vectors are sized once,
    // never grow, and live until the statement has executed.
    std::vector<MYSQL_BIND> binds(values.size());
    std::vector<unsigned long> lengths(values.size());
    std::vector<my_bool> nulls(values.size());
    for (size_t index = 0; index < values.size(); ++index) {
        auto& bind = binds[index];
        bind = MYSQL_BIND {};
        bind.buffer_type = MYSQL_TYPE_STRING;
        // A missing value is sent as NULL and leaves buffer, length and buffer_length zeroed.
        nulls[index] = !values[index];
        bind.is_null = &nulls[index];
        if (values[index]) {
            bind.buffer = const_cast<char*>(values[index]->data());
            lengths[index] = values[index]->size();
            bind.buffer_length = lengths[index];
            bind.length = &lengths[index];
        }
    }
    // With no values, nothing is bound.
    if (!binds.empty() && mysql_stmt_bind_param(statement.get(), binds.data()) != 0)
        return make_error(statement_error_text(statement.get()));
    if (mysql_stmt_execute(statement.get()) != 0)
        return make_error(statement_error_text(statement.get()));
    auto affected = mysql_stmt_affected_rows(statement.get());
    // The library reports (my_ulonglong)-1 when it has no row count, and this call answers that as
    // 0.
    return affected == static_cast<my_ulonglong>(-1) ? uint64_t { 0 } : static_cast<uint64_t>(affected);
}

} // namespace velmora
