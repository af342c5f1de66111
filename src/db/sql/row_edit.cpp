#include "db/sql/row_edit.h"

#include "db/sql/run_sql_query.h"
#include "db/sql/sql_names.h"
#include "db/sql/sql_query_watch.h"
#include "db/sql/sqlite_file_gate.h"
#include "db/sql/table_columns.h"

namespace velmora {
namespace {

constexpr char no_key_text[] = "ตารางนี้ไม่มี primary key จึงแก้ทีละแถวไม่ได้ ใช้หน้าคำสั่ง SQL แทน";

// The connection and the row's condition, checked in this order: a wrong key is reported only
// once the connection is known to open.
struct RowTarget {
    OwnerFileWrite write; // first: the members' work waits until the connection has closed
    SqlConnection connection;
    SqlQueryWatch watch; // after the connection: dropped before it
    RowCondition condition;
};

Result<RowTarget> open_row(DbTarget const& target, std::string_view table, Json const& key)
{
    // Matched rows on MySQL: writing a cell's own value again still names exactly one row.
    auto connection = TRY(open_sql_connection(target, DbAccess::ReadWrite, RowCount::Matched));
    auto watch = TRY(SqlQueryWatch::start(connection, target, {}));
    auto write = OwnerFileWrite::take(connection);
    if (!key.is_object())
        return make_error("key ไม่ถูกต้อง");
    // The row id's name in a key is the one the table's pages give it (on a keyed table too,
    // where they do not show it), never a real column's.
    std::optional<RowIdName> rowid;
    if (connection.engine() == SqlEngine::Sqlite)
        rowid = sqlite_rowid_name(TRY(write.outcome(watch.outcome(table_columns(connection, table)))));
    auto condition = TRY(row_key_where(connection.engine(), key, rowid));
    return RowTarget { std::move(write), std::move(connection), std::move(watch), std::move(condition) };
}

} // namespace

std::optional<std::string> statement_text(Json const& value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_string())
        return value.get<std::string>();
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<RowCondition> row_key_where(SqlEngine engine, Json const& key, std::optional<RowIdName> const& rowid)
{
    if (!key.is_object() || key.empty())
        return make_error(no_key_text);
    RowCondition condition;
    for (auto const& [name, value] : key.items()) {
        if (!condition.where.empty())
            condition.where += " AND ";
        condition.where += rowid && name == rowid->key ? rowid->sql : quote_ident(engine, name);
        if (value.is_null()) {
            condition.where += " IS NULL";
        } else {
            condition.where += " = ?";
            condition.values.push_back(statement_text(value));
        }
    }
    return condition;
}

Result<Json> update_cell(DbTarget const& target, std::string_view table, Json const& key, std::string_view column,
    Json const& value)
{
    auto [write, connection, watch, condition] = TRY(open_row(target, table, key));
    SqlEngine engine = connection.engine();
    StatementValues values { statement_text(value) };
    values.insert(values.end(), condition.values.begin(), condition.values.end());
    std::string statement = "UPDATE " + quote_table_name(engine, table) + " SET " + quote_ident(engine, column)
        + " = ? WHERE " + condition.where;
    uint64_t affected = TRY(write.outcome(watch.outcome(execute_with_values(connection, statement, values))));
    if (affected != 1)
        return make_error("แก้ได้ " + std::to_string(affected) + " แถว (คาดว่า 1) — ข้อมูลอาจเปลี่ยนไปแล้ว ลองโหลดใหม่");
    return Json(1);
}

Result<Json> delete_row(DbTarget const& target, std::string_view table, Json const& key)
{
    auto [write, connection, watch, condition] = TRY(open_row(target, table, key));
    std::string statement = "DELETE FROM " + quote_table_name(connection.engine(), table) + " WHERE " + condition.where;
    return Json(TRY(write.outcome(watch.outcome(execute_with_values(connection, statement, condition.values)))));
}

} // namespace velmora
