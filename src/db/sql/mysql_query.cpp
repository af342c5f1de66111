#include "db/sql/db_error_text.h"
#include "db/sql/mysql_engine.h"

#include <mysql.h>

namespace velmora {
namespace {

struct ResultFree {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using MysqlResult = std::unique_ptr<MYSQL_RES, ResultFree>;

void write_cell(char const* bytes, unsigned long size, QueryResultSink& sink)
{
    if (!bytes) {
        sink.null_cell();
        return;
    }
    sink.text_or_binary_cell(std::string_view(bytes, size));
}

// Reads a streamed result, handing rows to the sink when one is given. Rows past the row cap
// are still read to the end, one at a time (`mysql_use_result` holds no more), since the server
// runs the statements after this one only once this result has been read. Once the sink needs
// no more rows the answer is complete: freeing the result reads the rest and drops it, errors
// of those unread rows included, unless `stop_statement` stops the statement first.
Status read_rows(MYSQL* mysql, MYSQL_RES* result, QueryResultSink* sink, std::function<void()> const& stop_statement)
{
    unsigned int field_count = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        if (!sink)
            continue;
        auto take = sink->begin_row();
        if (take == RowTake::Stop) {
            if (stop_statement)
                stop_statement();
            return Ok {};
        }
        if (take == RowTake::Drop)
            continue;
        unsigned long* lengths = mysql_fetch_lengths(result);
        for (unsigned int field = 0; field < field_count; ++field)
            write_cell(row[field], lengths[field], *sink);
        sink->end_row();
    }
    if (mysql_errno(mysql) != 0)
        return make_error(db_error_text(mysql));
    return Ok {};
}

} // namespace

Status run_mysql_query(st_mysql* mysql, std::string_view text, QueryResultSink& sink,
    std::function<void()> const& stop_statement)
{
    if (mysql_real_query(mysql, text.data(), text.size()) != 0)
        return make_error(db_error_text(mysql));

    sink.start_result();
    MysqlResult first(mysql_use_result(mysql));
    if (first) {
        unsigned int field_count = mysql_num_fields(first.get());
        MYSQL_FIELD* fields = mysql_fetch_fields(first.get());
        for (unsigned int field = 0; field < field_count; ++field)
            sink.column(std::string_view(fields[field].name, fields[field].name_length));
        TRY(read_rows(mysql, first.get(), &sink, stop_statement));
    } else if (mysql_field_count(mysql) == 0) {
        sink.set_affected(static_cast<uint64_t>(mysql_affected_rows(mysql)));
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
            TRY(read_rows(mysql, further.get(), nullptr, {}));
    }
    return Ok {};
}

} // namespace velmora
