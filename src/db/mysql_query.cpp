/*
 * Runs a text on a MySQL connection over the text protocol and keeps only the first statement's
 * result. That result is its column names with up to query_row_cap streamed rows, or its affected
 * count. Results of later statements are read to their end and dropped.
 */
#include "base/text.h"
#include "db/db_error_text.h"
#include "db/mysql_engine.h"

#include <mysql.h>

namespace velmora {
namespace {

struct ResultFree {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using MysqlResult = std::unique_ptr<MYSQL_RES, ResultFree>;

// A null pointer is SQL NULL. Bytes that are not valid UTF-8 show as a size placeholder; for
// example, a 16-byte blob becomes "<binary 16 bytes>".
Json mysql_cell(char const* bytes, unsigned long size)
{
    if (!bytes)
        return Json(nullptr);
    std::string_view value(bytes, size);
    if (is_valid_utf8(value))
        return Json(std::string(value));
    return Json("<binary " + std::to_string(size) + " bytes>");
}

// Reads a streamed result to its end, keeping at most the row cap when `keep` is given.
Status read_rows(MYSQL* mysql, MYSQL_RES* result, QueryResult* keep)
{
    unsigned int field_count = mysql_num_fields(result);
    // Rows past the cap are still fetched, because a streamed result must be read to its end
    // before the connection can run anything else.
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        if (!keep)
            continue;
        if (keep->rows.size() == query_row_cap) {
            keep->truncated = true;
            continue;
        }
        unsigned long* lengths = mysql_fetch_lengths(result);
        std::vector<Json> cells;
        cells.reserve(field_count);
        for (unsigned int field = 0; field < field_count; ++field)
            cells.push_back(mysql_cell(row[field], lengths[field]));
        keep->rows.push_back(std::move(cells));
    }
    // The fetch loop ends on NULL both at the end of the rows and on failure; the error number
    // tells the two apart.
    if (mysql_errno(mysql) != 0)
        return make_error(db_error_text(mysql));
    return Ok {};
}

} // namespace

Result<QueryResult> run_mysql_query(st_mysql* mysql, std::string_view text)
{
    if (mysql_real_query(mysql, text.data(), text.size()) != 0)
        return make_error(db_error_text(mysql));

    QueryResult out;
    MysqlResult first(mysql_use_result(mysql));
    if (first) {
        unsigned int field_count = mysql_num_fields(first.get());
        MYSQL_FIELD* fields = mysql_fetch_fields(first.get());
        for (unsigned int field = 0; field < field_count; ++field)
            out.columns.push_back(decode_utf8_lossy(std::string_view(fields[field].name, fields[field].name_length)));
        TRY(read_rows(mysql, first.get(), &out));
    } else if (mysql_field_count(mysql) == 0) {
        out.affected = static_cast<uint64_t>(mysql_affected_rows(mysql));
    } else {
        return make_error(db_error_text(mysql));
    }
    first.reset();

    // Later statements of the text run and their results are dropped; a failing one fails the
    // call, since its work was not done.
    while (mysql_more_results(mysql)) {
        if (mysql_next_result(mysql) > 0)
            return make_error(db_error_text(mysql));
        if (MysqlResult further { mysql_use_result(mysql) })
            TRY(read_rows(mysql, further.get(), nullptr));
    }
    return out;
}

} // namespace velmora
