#include "db/member_table_columns.h"

#include "db/run_sql_query.h"

namespace velmora {
namespace {

std::string doubled(std::string_view text, char quote)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += quote;
    for (char c : text) {
        out += c;
        if (c == quote)
            out += quote;
    }
    out += quote;
    return out;
}

// A MySQL string literal that means the same whatever the session's sql_mode says about
// backslashes: the name's bytes in hexadecimal, read as UTF-8.
std::string mysql_text_literal(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 0x0f];
    }
    return "CONVERT(X'" + hex + "' USING utf8mb4)";
}

std::string columns_query(SqlEngine engine, std::string const& table)
{
    switch (engine) {
    case SqlEngine::Sqlite:
        return "PRAGMA table_info(" + doubled(table, '"') + ")";
    case SqlEngine::Mysql:
        return "SELECT column_name, column_type, column_key FROM information_schema.columns "
               "WHERE table_schema = DATABASE() AND table_name = "
            + mysql_text_literal(table) + " ORDER BY ordinal_position";
    case SqlEngine::Postgres: {
        // Names outside the schema "public" are listed as "schema.table". Sessions run with
        // standard_conforming_strings on, so doubling the quote is the whole escaping.
        auto dot = table.find('.');
        std::string schema = dot == std::string::npos ? "public" : table.substr(0, dot);
        std::string name = dot == std::string::npos ? table : table.substr(dot + 1);
        return "SELECT a.attname, format_type(a.atttypid, a.atttypmod), COALESCE(i.indisprimary, false) "
               "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
               "JOIN pg_namespace n ON n.oid = c.relnamespace "
               "LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary AND a.attnum = ANY(i.indkey) "
               "WHERE n.nspname = "
            + doubled(schema, '\'') + " AND c.relname = " + doubled(name, '\'')
            + " AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum";
    }
    }
    return {};
}

Json cell(std::vector<Json> const& row, size_t index)
{
    return index < row.size() ? row[index] : Json(nullptr);
}

bool is_primary_key(SqlEngine engine, std::vector<Json> const& row)
{
    switch (engine) {
    case SqlEngine::Sqlite: {
        // The sixth cell is the column's position in the primary key, 0 when it is not part of it.
        auto position = cell(row, 5);
        return position.is_number_integer() && position.get<int64_t>() > 0;
    }
    case SqlEngine::Mysql:
        return cell(row, 2) == "PRI";
    case SqlEngine::Postgres: {
        auto flag = cell(row, 2);
        return flag == "t" || flag == true;
    }
    }
    return false;
}

// PRAGMA table_info answers (cid, name, type, notnull, default, pk); the catalogue queries
// start with the name.
ListedColumn listed_column(SqlEngine engine, std::vector<Json> const& row)
{
    size_t first = engine == SqlEngine::Sqlite ? 1 : 0;
    return { cell(row, first), cell(row, first + 1), is_primary_key(engine, row) };
}

} // namespace

Result<std::vector<ListedColumn>> member_table_columns(SqlConnection& connection, std::string const& table)
{
    auto result = TRY(run_sql_query(connection, columns_query(connection.engine(), table)));
    std::vector<ListedColumn> columns;
    columns.reserve(result.rows.size());
    for (auto const& row : result.rows)
        columns.push_back(listed_column(connection.engine(), row));
    return columns;
}

} // namespace velmora
