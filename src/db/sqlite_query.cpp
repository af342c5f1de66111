/*
 * Runs one SQL statement on an open SQLite handle and turns its result into column names, JSON
 * rows and a change count. run_sqlite_query prepares the text and refuses it in three cases:
 * nothing compiles, a second statement follows, or the statement has parameters. It then steps
 * rows up to query_row_cap and converts each cell through sqlite_cell. Each prepared statement is
 * owned by a Statement, so it is finalized on every return path. Text from the engine is kept as
 * it is when it is valid UTF-8 and is decoded lossily otherwise.
 */
#include "base/text.h"
#include "db/sqlite_engine.h"

#include <cmath>
#include <cstring>
#include <sqlite3.h>

namespace velmora {
namespace {

// Deleter for the unique_ptr, so an early return from any failed check still finalizes the
// statement; sqlite3_finalize accepts a null pointer, as when nothing compiled.
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

std::string utf8_text(unsigned char const* bytes, int size)
{
    std::string_view view(reinterpret_cast<char const*>(bytes), static_cast<size_t>(size));
    return is_valid_utf8(view) ? std::string(view) : decode_utf8_lossy(view);
}

Json sqlite_cell(sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return Json(static_cast<int64_t>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT: {
        double value = sqlite3_column_double(statement, column);
        // JSON cannot hold NaN or infinity, so such a REAL becomes null.
        return std::isfinite(value) ? Json(value) : Json(nullptr);
    }
    case SQLITE_TEXT: {
        // The text is fetched before its byte count, so sqlite3_column_bytes measures the UTF-8
        // form just produced.
        auto const* bytes = sqlite3_column_text(statement, column);
        return Json(utf8_text(bytes, sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB:
        // Blob contents are never sent; a 3-byte blob shows as "<blob 3 bytes>".
        return Json("<blob " + std::to_string(sqlite3_column_bytes(statement, column)) + " bytes>");
    default:
        // SQLITE_NULL lands here.
        return Json(nullptr);
    }
}

// SQLite compiles only the first statement and hands back the rest; anything but white space
// and comments there would be silently skipped, so it is refused instead.
bool has_further_statement(sqlite3* database, char const* tail, char const* end)
{
    while (tail < end) {
        sqlite3_stmt* raw = nullptr;
        char const* next = nullptr;
        int status = sqlite3_prepare_v2(database, tail, static_cast<int>(end - tail), &raw, &next);
        Statement statement(raw);
        // A compile error, or any statement compiled from the rest, counts as a further statement;
        // a rest such as " ; -- note" compiles to nothing and moves next forward.
        if (status != SQLITE_OK || statement)
            return true;
        // No progress means only white space or comments remain.
        if (next == tail)
            return false;
        tail = next;
    }
    return false;
}

} // namespace

Result<QueryResult> run_sqlite_query(sqlite3* database, std::string_view text)
{
    sqlite3_stmt* raw = nullptr;
    char const* tail = nullptr;
    int status = sqlite3_prepare_v2(database, text.data(), static_cast<int>(text.size()), &raw, &tail);
    Statement statement(raw);
    if (status != SQLITE_OK)
        return make_error(sqlite3_errmsg(database));
    // Empty text, or text of only comments, compiles without error but yields no statement.
    if (!statement)
        return make_error("ไม่มีคำสั่ง SQL ให้รัน");
    if (has_further_statement(database, tail, text.data() + text.size()))
        return make_error("รันคำสั่ง SQL ได้ครั้งละหนึ่งคำสั่ง");
    // No values are ever bound here, so a statement with placeholders is refused rather than run
    // with them all as NULL.
    if (int parameters = sqlite3_bind_parameter_count(statement.get()); parameters > 0)
        return make_error("คำสั่งนี้ต้องการค่าพารามิเตอร์ " + std::to_string(parameters) + " ค่า แต่ไม่มีค่าให้ใส่");

    QueryResult result;
    int column_count = sqlite3_column_count(statement.get());
    for (int column = 0; column < column_count; ++column) {
        char const* name = sqlite3_column_name(statement.get(), column);
        result.columns.push_back(name ? utf8_text(reinterpret_cast<unsigned char const*>(name), static_cast<int>(std::strlen(name))) : std::string());
    }

    while (true) {
        status = sqlite3_step(statement.get());
        if (status == SQLITE_DONE)
            break;
        if (status != SQLITE_ROW)
            return make_error(sqlite3_errmsg(database));
        // The row past the cap is checked before it is stored, so with a cap of N the rows hold
        // exactly N and the (N+1)th only proves there is more.
        if (result.rows.size() == query_row_cap) {
            // Stop here: the rest of the result is never computed.
            result.truncated = true;
            sqlite3_reset(statement.get());
            break;
        }
        std::vector<Json> row;
        row.reserve(static_cast<size_t>(column_count));
        for (int column = 0; column < column_count; ++column)
            row.push_back(sqlite_cell(statement.get(), column));
        result.rows.push_back(std::move(row));
    }
    // Only a statement without result columns reports a change count, taken from the last INSERT,
    // UPDATE or DELETE on this connection.
    if (column_count == 0)
        result.affected = static_cast<uint64_t>(sqlite3_changes64(database));
    return result;
}

} // namespace velmora
