/*
 * Reads a table's columns from each engine's catalogue and maps the rows into ColumnInfo values.
 * catalogue_rows picks the query for the engine; it binds the table name on MySQL and PostgreSQL
 * and quotes it on SQLite. table_columns then reads the name, type and key flag from the cell
 * positions that query returns. Missing cells read as null through cell_at, so a short row yields
 * null fields rather than an out-of-range access.
 */
#include "db/table_columns.h"

#include "db/run_sql_query.h"
#include "db/sql_names.h"

namespace velmora {
namespace {

bool is_text(Json const& cell, std::string_view text)
{
    return cell.is_string() && cell.get_ref<std::string const&>() == text;
}

Json cell_at(std::vector<Json> const& row, size_t index)
{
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
        // Both parts are bound as parameters and matched exactly against nspname and relname.
        auto [schema, name] = postgres_schema_and_table(table);
        return run_sql_query(connection,
            "SELECT a.attname, format_type(a.atttypid, a.atttypmod), COALESCE(i.indisprimary, false) "
            "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
            "LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary AND a.attnum = ANY(i.indkey) "
            "WHERE n.nspname = ? AND c.relname = ? AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
            { schema, name });
    }
    }
    // Reached only if engine() returns a value outside the three handled enumerators.
    return make_error("unknown SQL engine");
}

} // namespace

Json column_info_json(ColumnInfo const& column)
{
    Json out = Json::object();
    out["name"] = column.name;
    out["type"] = column.type;
    out["pk"] = column.pk;
    if (column.hidden)
        out["hidden"] = true;
    return out;
}

ColumnInfo rowid_column_info()
{
    // Fields in ColumnInfo order: name, type, pk, then hidden, both flags set.
    return { Json(std::string(rowid_column)), Json("rowid"), true, true };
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
            column.name = cell_at(row, 1);
            column.type = cell_at(row, 2);
            Json pk = cell_at(row, 5);
            // table_info's sixth cell is 0 outside the key and the column's 1-based position
            // within it otherwise, so any positive integer marks a key column.
            column.pk = pk.is_number_integer() && pk.get<int64_t>() > 0;
            break;
        }
        case SqlEngine::Mysql:
            column.name = cell_at(row, 0);
            column.type = cell_at(row, 1);
            // MySQL's column_key holds "PRI" for primary-key columns.
            column.pk = is_text(cell_at(row, 2), "PRI");
            break;
        case SqlEngine::Postgres:
            column.name = cell_at(row, 0);
            column.type = cell_at(row, 1);
            // A key column is recognised only when the third cell is the string "t"; a JSON true
            // would not match.
            column.pk = is_text(cell_at(row, 2), "t");
            break;
        }
        columns.push_back(std::move(column));
    }
    return columns;
}

} // namespace velmora
