#include "db/sql/table_columns.h"

#include "db/sql/run_sql_query.h"
#include "db/sql/sql_names.h"

#include <algorithm>

namespace velmora {
namespace {

bool is_text(Json const& cell, std::string_view text)
{
    // A cell that is not a string never matches, whatever it holds.
    return cell.is_string() && cell.get_ref<std::string const&>() == text;
}

// SQLite compares identifiers ignoring the case of ASCII letters only.
bool same_sqlite_name(std::string_view a, std::string_view b)
{
    // Only A to Z are folded: "ROWID" matches "rowid", but a non-ASCII letter must match byte for
    // byte.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

Json cell_at(std::vector<Json> const& row, size_t index)
{
    // A short row gives a null cell instead of reading past its end.
    return index < row.size() ? row[index] : Json(nullptr);
}

Result<QueryResult> catalogue_rows(SqlConnection& connection, std::string_view table)
{
    switch (connection.engine()) {
    case SqlEngine::Sqlite:
        // A dotted name is one identifier here, so it is not split into a schema.
        return run_sql_query(connection, "PRAGMA table_info(" + quote_ident(SqlEngine::Sqlite, table) + ")");
    case SqlEngine::Mysql:
        return run_sql_query(connection,
            "SELECT column_name, column_type, column_key FROM information_schema.columns "
            "WHERE table_schema = DATABASE() AND table_name = ? ORDER BY ordinal_position",
            { std::string(table) });
    case SqlEngine::Postgres: {
        auto [schema, name] = postgres_table_name(table);
        // The schema and the name are bound as values, never pasted into the text.
        return run_sql_query(connection,
            "SELECT a.attname, format_type(a.atttypid, a.atttypmod), COALESCE(i.indisprimary, false) "
            "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
            "LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary AND a.attnum = ANY(i.indkey) "
            "WHERE n.nspname = ? AND c.relname = ? AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
            { schema, name });
    }
    }
    // Reached only for an engine value outside the three handled above.
    return make_error("unknown SQL engine");
}

} // namespace

Json column_info_json(ColumnInfo const& column)
{
    Json out = Json::object();
    out["name"] = column.name;
    out["type"] = column.type;
    // pk is written for every column, but hidden only when it is set.
    out["pk"] = column.pk;
    if (column.hidden)
        out["hidden"] = true;
    return out;
}

ColumnInfo rowid_column_info(RowIdName const& rowid)
{
    // Fields go in order name, type, pk, hidden, so the row-id column is both key and hidden, with
    // the type "rowid".
    return { Json(rowid.key), Json("rowid"), true, true };
}

std::optional<RowIdName> sqlite_rowid_name(std::vector<ColumnInfo> const& columns)
{
    // SQL aliases are compared as SQLite compares names, so a column "ROWID" takes over rowid. The
    // page key is compared exactly.
    auto taken = [&](std::string_view name, bool any_case) {
        return std::any_of(columns.begin(), columns.end(), [&](ColumnInfo const& column) {
            if (!column.name.is_string())
                return false;
            auto const& own = column.name.get_ref<std::string const&>();
            return any_case ? same_sqlite_name(own, name) : own == name;
        });
    };
    // SQLite gives each of its names for the row id up to a column that takes it over.
    std::string sql;
    // With columns "rowid" and "_RowID_", both are taken and the alias becomes oid.
    for (std::string_view candidate : { "rowid", "_rowid_", "oid" }) {
        if (!taken(candidate, true)) {
            sql = candidate;
            break;
        }
    }
    // All three taken over means no name reaches the row id at all.
    if (sql.empty())
        return std::nullopt;
    std::string key(rowid_column);
    for (int n = 2; taken(key, false); ++n)
        key = std::string(rowid_column.substr(0, rowid_column.size() - 2)) + "_" + std::to_string(n) + "__";
    return RowIdName { std::move(key), std::move(sql) };
}

Result<std::vector<ColumnInfo>> table_columns(SqlConnection& connection, std::string_view table)
{
    auto result = TRY(catalogue_rows(connection, table));
    std::vector<ColumnInfo> columns;
    columns.reserve(result.rows.size());
    for (auto const& row : result.rows) {
        ColumnInfo column;
        switch (connection.engine()) {
        case SqlEngine::Sqlite: {
            // table_info's cells are cid, name, type, notnull, dflt_value and pk. pk is the
            // column's 1-based place in the primary key, and 0 when it has none.
            column.name = cell_at(row, 1);
            column.type = cell_at(row, 2);
            Json pk = cell_at(row, 5);
            column.pk = pk.is_number_integer() && pk.get<int64_t>() > 0;
            break;
        }
        case SqlEngine::Mysql:
            column.name = cell_at(row, 0);
            column.type = cell_at(row, 1);
            // MySQL marks a primary-key column with column_key "PRI".
            column.pk = is_text(cell_at(row, 2), "PRI");
            break;
        case SqlEngine::Postgres:
            column.name = cell_at(row, 0);
            column.type = cell_at(row, 1);
            // The third cell must be the text "t" to count as a key column.
            column.pk = is_text(cell_at(row, 2), "t");
            break;
        }
        columns.push_back(std::move(column));
    }
    return columns;
}

} // namespace velmora
