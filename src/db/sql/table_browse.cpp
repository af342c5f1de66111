#include "db/sql/table_browse.h"

#include "base/text.h"
#include "db/query_answer.h"
#include "db/sql/run_sql_query.h"
#include "db/sql/sql_names.h"
#include "db/sql/sql_query_watch.h"
#include "db/sql/table_columns.h"

#include <algorithm>
#include <optional>

namespace velmora {
namespace {

// SQLite answers a row-id probe on a view too (with NULLs), so a view is told apart by the
// catalogue: its rows cannot be addressed, whatever the probe says.
Result<bool> sqlite_is_view(SqlConnection& connection, std::string_view table)
{
    auto result = TRY(run_sql_query(connection,
        "SELECT 1 FROM sqlite_master WHERE type = 'view' AND name = ? COLLATE NOCASE", { std::string(table) }));
    return !result.rows.empty();
}

// Whether the page shows the row id of a SQLite table (not a view) without a primary key: only
// when it can be selected (a WITHOUT ROWID table always has a key).
bool sqlite_rowid_shown(SqlConnection& connection, std::string_view table, std::string const& quoted_table,
    RowIdName const& rowid)
{
    auto view = sqlite_is_view(connection, table);
    if (!view.ok() || *view)
        return false;
    return run_sql_query(connection, "SELECT " + rowid.sql + " FROM " + quoted_table + " LIMIT 0").ok();
}

// The count cell as an unsigned number: a text of digits (with an optional leading "+"), or
// any other cell's compact JSON text read the same way.
std::optional<uint64_t> count_cell(Json const& cell)
{
    if (cell.is_null())
        return std::nullopt;
    return parse_unsigned(cell.is_string() ? cell.get<std::string>() : cell.dump());
}

} // namespace

Result<JsonText> browse_table(DbTarget const& target, TablePageRequest const& request)
{
    auto connection = TRY(open_sql_connection(target, DbAccess::ReadOnly));
    auto watch = TRY(SqlQueryWatch::start(connection, target, {}));
    SqlReadBatch batch(connection);
    SqlEngine engine = connection.engine();
    auto columns = TRY(watch.outcome(table_columns(connection, request.table)));
    std::string table = quote_table_name(engine, request.table);

    bool has_key = std::any_of(columns.begin(), columns.end(), [](ColumnInfo const& column) { return column.pk; });
    // The row id's name sorts by the row id on every SQLite table, shown or not, as row keys
    // name it on every SQLite table.
    std::optional<RowIdName> rowid;
    if (engine == SqlEngine::Sqlite)
        rowid = sqlite_rowid_name(columns);
    bool rowid_shown = !has_key && rowid && sqlite_rowid_shown(connection, request.table, table, *rowid);
    std::string select_list = rowid_shown ? rowid->sql + " AS " + quote_ident(engine, rowid->key) + ", *" : "*";

    // The filter is the owner's raw SQL. It ends its own line, so a line comment at its end
    // ("qty > 1 -- big ones") cannot swallow the ORDER BY and LIMIT that follow it.
    std::string filter = trim_unicode_whitespace(request.filter);
    std::string where = filter.empty() ? "" : " WHERE " + filter + "\n";
    std::string order;
    if (!request.order.empty())
        order = " ORDER BY "
            + (rowid && request.order == rowid->key ? rowid->sql : quote_ident(engine, request.order))
            + (request.desc ? " DESC" : "");
    uint64_t limit = request.limit == 0 ? 1 : std::min(request.limit, table_page_row_cap);

    Json column_list = Json::array();
    if (rowid_shown)
        column_list.push_back(column_info_json(rowid_column_info(*rowid)));
    for (auto const& column : columns)
        column_list.push_back(column_info_json(column));
    std::string head;
    JsonTextWriter page_head(head);
    page_head.begin_object();
    page_head.key("columns");
    page_head.value(column_list);
    page_head.key("rows");

    // The page's rows go straight into the answer's text after its columns.
    QueryAnswerWriter rows(AnswerBound::owner(), std::move(head));
    TRY(watch.outcome(run_sql_query(connection, "SELECT " + select_list + " FROM " + table + where + order + " LIMIT "
            + std::to_string(limit) + " OFFSET " + std::to_string(request.offset), rows)));
    std::string text = TRY(rows.finish_rows());

    // A total the page holds for this table and filter stands: a large table is not counted
    // again for every page.
    std::optional<uint64_t> total = request.known_total;
    if (!total) {
        if (auto count = run_sql_query(connection, "SELECT COUNT(*) FROM " + table + where);
            count.ok() && !count->rows.empty() && !count->rows.front().empty())
            total = count_cell(count->rows.front().front());
    }

    auto tail = JsonTextWriter::after_value(text);
    tail.key("total");
    if (total)
        tail.unsigned_integer(*total);
    else
        tail.null();
    tail.key("editable");
    tail.boolean(has_key || rowid_shown);
    tail.key("offset");
    tail.unsigned_integer(request.offset);
    tail.key("limit");
    tail.unsigned_integer(limit);
    tail.end_object();
    return JsonText { std::move(text) };
}

} // namespace velmora
