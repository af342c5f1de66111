#include "db/sql/postgres_bounded_select.h"

#include "db/sql/sql_tokens.h"

#include <algorithm>

namespace velmora {
namespace {

// The OIDs of PostgreSQL's text and varchar types (pg_type.dat), fixed since they are built in.
constexpr unsigned int text_oid = 25;
constexpr unsigned int varchar_oid = 1043;

std::string quoted_name(std::string_view name)
{
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"')
            quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::vector<SqlToken> postgres_tokens(std::string_view text)
{
    // Only keywords are compared; ASCII lowering keeps every byte where it stood.
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return sql_tokens(lowered, DbEngine::Postgres);
}

} // namespace

bool postgres_read_fits_subquery(std::string_view text)
{
    auto tokens = postgres_tokens(text);
    auto first = std::find_if(tokens.begin(), tokens.end(), [](SqlToken const& token) { return token.text != "("; });
    if (first == tokens.end() || first->kind != SqlTokenKind::Word)
        return false;
    return first->text == "select" || first->text == "values" || first->text == "table" || first->text == "with";
}

bool postgres_text_ends_in_semicolon(std::string_view text)
{
    auto tokens = postgres_tokens(text);
    return !tokens.empty() && tokens.back().kind == SqlTokenKind::Other && tokens.back().text == ";";
}

std::string postgres_bounded_select(std::string_view text, std::vector<PostgresColumn> const& columns, size_t cell_chars)
{
    // Text and varchar values are their own text: cut as they are. Any other value is written by
    // format('%s'), which uses its type's output function as the server does when it sends it
    // (a cast to text may differ: an inet gains its mask, a boolean becomes "true"); num_nulls()
    // asks whether the value itself is NULL, where "IS NULL" would hold for a row of NULLs too.
    std::string limit = std::to_string(cell_chars);
    std::string select = "SELECT ";
    std::string aliases;
    for (size_t index = 0; index < columns.size(); ++index) {
        std::string column = "q.c" + std::to_string(index + 1);
        if (index > 0) {
            select += ", ";
            aliases += ", ";
        }
        bool is_text = columns[index].type == text_oid || columns[index].type == varchar_oid;
        if (is_text)
            select += "pg_catalog.left(" + column + "::pg_catalog.text, " + limit + ")";
        else
            select += "CASE WHEN pg_catalog.num_nulls(" + column + ") = 0 THEN pg_catalog.left(pg_catalog.format('%s', "
                + column + "), " + limit + ") END";
        select += " AS " + quoted_name(columns[index].name);
        aliases += "c" + std::to_string(index + 1);
    }
    // The text stands on lines of its own, so that a final line comment ends before the closing
    // parenthesis. OFFSET 0 keeps the planner from copying each column's expression into every
    // place that names it, where it would be computed again.
    return select + " FROM (SELECT * FROM (\n" + std::string(text) + "\n) AS r OFFSET 0) AS q(" + aliases + ")";
}

size_t postgres_cell_chars(size_t columns, size_t row_bytes, size_t useful_chars)
{
    if (columns == 0)
        return useful_chars;
    return std::max<size_t>(1, std::min(useful_chars, row_bytes / (4 * columns)));
}

} // namespace velmora
