#include "db/sql/postgres_bounded_select.h"

#include "db/sql/postgres_parse.h"
#include "db/sql/postgres_tree_facts.h"
#include "db/sql/sql_names.h"

#include <algorithm>
#include <optional>

namespace velmora {
namespace {

// The OIDs of PostgreSQL's text and varchar types (pg_type.dat), fixed since they are built in.
constexpr unsigned int text_oid = 25;
constexpr unsigned int varchar_oid = 1043;

// The text is a member's read as the check wrote it again from its tree, so its tree is no
// deeper than the check allows and parses on any thread. A text that does not parse fits
// nothing; the server reports its error when it runs as it stands.
std::optional<PostgresTreeFacts> postgres_text_facts(std::string_view text)
{
    PostgresTreeFacts facts;
    auto parsed = read_postgres_parse_json(std::string(text),
        [&](std::string_view tree) { facts = postgres_tree_facts(tree, postgres_checked_tree_depth); });
    if (!parsed.ok() || facts.too_deep || facts.unreadable)
        return std::nullopt;
    return facts;
}

} // namespace

bool postgres_read_fits_subquery(std::string_view text)
{
    auto facts = postgres_text_facts(text);
    return facts && facts->statements == 1 && facts->statement_kind == "SelectStmt";
}

bool postgres_text_ends_in_semicolon(std::string_view text)
{
    auto facts = postgres_text_facts(text);
    return facts && facts->ends_in_semicolon;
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
        select += " AS " + quote_ident(SqlEngine::Postgres, columns[index].name);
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
