/*
 * Runs one SQLite statement with values bound as text and streams its columns and rows into a
 * QueryResultSink. prepare_sqlite_statement compiles the first statement, and
 * has_further_statement refuses any real statement after it. Values are then bound by position.
 * The sink gets start_result and one column call per result column. Each row then gets begin_row,
 * one cell call per column and end_row, and set_affected follows when the statement has no result
 * columns. write_cell turns each cell's storage class into exactly one sink call.
 */
#include "db/sql/sqlite_engine.h"

#include "db/sql/sqlite_schema_strings.h"

#include <sqlite3.h>

namespace velmora {
namespace {

void write_cell(sqlite3_stmt* statement, int column, QueryResultSink& sink)
{
    // The type is the value's own in this row, not the column's declared type, so one column can
    // give an integer in one row and text in the next.
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        sink.integer_cell(static_cast<int64_t>(sqlite3_column_int64(statement, column)));
        return;
    case SQLITE_FLOAT:
        sink.real_cell(sqlite3_column_double(statement, column));
        return;
    case SQLITE_TEXT: {
        auto const* bytes = reinterpret_cast<char const*>(sqlite3_column_text(statement, column));
        // The length is read after sqlite3_column_text, so it measures that text, and bytes after
        // an embedded NUL are still passed on.
        sink.text_cell(std::string_view(bytes, static_cast<size_t>(sqlite3_column_bytes(statement, column))));
        return;
    }
    case SQLITE_BLOB:
        // A blob's bytes never reach the sink, only its size: a 3-byte blob reads "<blob 3
        // bytes>".
        sink.text_cell("<blob " + std::to_string(sqlite3_column_bytes(statement, column)) + " bytes>");
        return;
    // Only SQLITE_NULL is left for this branch.
    default:
        sink.null_cell();
        return;
    }
}

// SQLite compiles only the first statement and hands back the rest; anything but white space
// and comments there would be silently skipped, so it is refused instead.
bool has_further_statement(sqlite3* database, char const* tail, char const* end)
{
    while (tail < end) {
        sqlite3_stmt* raw = nullptr;
        char const* next = nullptr;
        // A tail of only white space or comments prepares with SQLITE_OK and no statement, which
        // is the one case that lets the loop go on.
        int status = sqlite3_prepare_v2(database, tail, static_cast<int>(end - tail), &raw, &next);
        SqliteStatement statement(raw);
        // A tail that fails to compile counts as a further statement too, so "SELECT 1; junk" is
        // refused rather than run as "SELECT 1".
        if (status != SQLITE_OK || statement)
            return true;
        // Nothing consumed means nothing is left to read, and stopping here keeps the loop from
        // spinning.
        if (next == tail)
            return false;
        tail = next;
    }
    return false;
}

} // namespace

Status run_sqlite_query(sqlite3* database, std::string_view text, StatementValues const& values, QueryResultSink& sink)
{
    auto prepared = TRY(prepare_sqlite_statement(database, text));
    auto& statement = prepared.statement;
    // An empty text, or one holding only comments, prepares without error but gives no statement.
    if (!statement)
        return make_error("ไม่มีคำสั่ง SQL ให้รัน");
    if (has_further_statement(database, prepared.tail, text.data() + text.size()))
        return make_error("รันคำสั่ง SQL ได้ครั้งละหนึ่งคำสั่ง");
    int parameters = sqlite3_bind_parameter_count(statement.get());
    if (values.empty() && parameters > 0)
        return make_error("คำสั่งนี้ต้องการค่าพารามิเตอร์ " + std::to_string(parameters) + " ค่า แต่ไม่มีค่าให้ใส่");
    // Every placeholder must get exactly one value: two placeholders with three values are refused
    // before anything runs.
    if (static_cast<size_t>(parameters) != values.size())
        return make_error("คำสั่งนี้ต้องการค่าพารามิเตอร์ " + std::to_string(parameters) + " ค่า แต่มี "
            + std::to_string(values.size()) + " ค่า");
    for (size_t index = 0; index < values.size(); ++index) {
        int position = static_cast<int>(index) + 1;
        auto const& value = values[index];
        // SQLITE_TRANSIENT has SQLite copy the text, so the values need not outlive this call.
        int status = value
            ? sqlite3_bind_text64(statement.get(), position, value->data(), value->size(), SQLITE_TRANSIENT, SQLITE_UTF8)
            : sqlite3_bind_null(statement.get(), position);
        if (status != SQLITE_OK)
            return make_error(sqlite3_errmsg(database));
    }

    int column_count = sqlite3_column_count(statement.get());
    // The columns are announced before the first step, so a sink has them even when the statement
    // yields no rows.
    sink.start_result();
    for (int column = 0; column < column_count; ++column) {
        char const* name = sqlite3_column_name(statement.get(), column);
        sink.column(name ? std::string_view(name) : std::string_view());
    }

    while (true) {
        int status = sqlite3_step(statement.get());
        if (status == SQLITE_DONE)
            break;
        if (status != SQLITE_ROW)
            return make_error(sqlite3_errmsg(database));
        if (sink.begin_row() != RowTake::Keep) {
            // Stop here, past the row cap or the answer's bound: the rest is never computed.
            sqlite3_reset(statement.get());
            break;
        }
        for (int column = 0; column < column_count; ++column)
            write_cell(statement.get(), column, sink);
        sink.end_row();
    }
    // Only a statement with no result columns reports a count, taken from the connection's latest
    // change count.
    if (column_count == 0)
        sink.set_affected(static_cast<uint64_t>(sqlite3_changes64(database)));
    return Ok {};
}

} // namespace velmora
