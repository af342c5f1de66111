#include "db/members/mariadb_schema_rows.h"

#include "base/unicode_case.h"
#include "db/members/mariadb_described_tables.h"
#include "db/members/mariadb_member_databases.h"
#include "db/members/mariadb_qualified_names.h"
#include "db/sql/mariadb_token_text.h"
#include "db/sql/sql_names.h"

#include <algorithm>
#include <array>

namespace velmora {
namespace {

using Tokens = std::vector<MariadbToken>;

// Words that may follow a table in FROM and are never its alias: the server reserves them.
constexpr auto words_after_table = std::to_array<std::string_view>({ "where", "group", "order", "limit", "having",
    "join", "inner", "left", "right", "cross", "natural", "straight_join", "on", "using", "use", "ignore", "force",
    "union", "except", "intersect", "window", "for", "lock", "into", "partition", "full", "outer", "procedure",
    "returning", "offset", "fetch", "minus", "and", "or", "xor", "not", "is", "in", "between", "like", "then", "else",
    "end", "when", "from", "select", "values", "table", "with", "div", "mod", "rlike", "regexp", "sounds", "escape" });

constexpr char unwritten_text[] = "เขียนคำสั่งที่อ่าน information_schema ใหม่ให้ตรงกับที่ตรวจไม่ได้";

// `information_schema.T` of a table with rows of every database, at `name`.
bool names_database_rows(MariadbQualifiedName const& name)
{
    return name.parts.size() >= 2 && !name.called && mariadb_server_schema(name.parts[0]) == "information_schema"
        && mariadb_describes_databases(name.parts[1]);
}

std::string lowered(std::string_view text) { return to_lower_unicode(text); }

std::string quoted(std::string_view name) { return quote_ident(SqlEngine::Mysql, name); }

// Whether the member gave the table at `at` an alias of its own: AS, a quoted name or a string,
// or a word the server does not reserve after a table.
bool aliased(Tokens const& tokens, size_t at)
{
    if (at >= tokens.size())
        return false;
    auto const& next = tokens[at];
    if (next.kind == MariadbTokenKind::Name || next.kind == MariadbTokenKind::String)
        return true;
    if (next.kind != MariadbTokenKind::Word)
        return false;
    std::string word = lowered(next.text);
    return word == "as" || std::find(words_after_table.begin(), words_after_table.end(), word) == words_after_table.end();
}

// The spelling the member typed each name in first, by its lowered form: the server names an
// unaliased column after the text that names it, and a derived table's columns after the
// derived table's, so ours take the member's spelling.
using Spellings = std::map<std::string, std::string>;

Spellings typed_spellings(Tokens const& tokens)
{
    Spellings spellings;
    // A star names the columns as the server lists them.
    for (size_t index = 1; index < tokens.size(); ++index) {
        auto const& before = tokens[index - 1];
        bool star = tokens[index].kind == MariadbTokenKind::Operator && tokens[index].text == "*";
        bool starts_item = (before.kind == MariadbTokenKind::Operator && (before.text == "," || before.text == "."))
            || (before.kind == MariadbTokenKind::Word && (lowered(before.text) == "select" || lowered(before.text) == "distinct"));
        if (star && starts_item)
            return spellings;
    }
    for (auto const& token : tokens) {
        if (token.kind == MariadbTokenKind::Word || token.kind == MariadbTokenKind::Name)
            spellings.emplace(lowered(token.text), token.text);
    }
    return spellings;
}

// The derived table that reads `table` as a member may: every column by its name, those that
// are no name or shape NULL unless the row is of the session's database, and of a table there
// whose rows come from the session's database too.
std::string derived_table(std::string_view table, std::vector<std::string> const& columns, Spellings const& spellings,
    std::vector<std::string> const& elsewhere)
{
    std::string own = "BINARY " + quoted(*mariadb_row_database_column(table)) + " = BINARY DATABASE()";
    auto table_column = mariadb_row_table_column(table);
    if (table_column && !elsewhere.empty()) {
        std::string names;
        for (auto const& name : elsewhere)
            names += (names.empty() ? "" : ", ") + mariadb_string_text(name);
        own += " AND BINARY " + quoted(*table_column) + " NOT IN (" + names + ")";
    }
    std::string select;
    for (auto const& column : columns) {
        if (!select.empty())
            select += ", ";
        auto typed = spellings.find(lowered(column));
        std::string name = quoted(typed == spellings.end() ? column : typed->second);
        if (mariadb_shared_column(table, column))
            select += quoted(column) + " AS " + name;
        else
            select += "CASE WHEN " + own + " THEN " + quoted(column) + " END AS " + name;
    }
    return "(SELECT " + select + " FROM information_schema." + quoted(table) + ")";
}

struct Piece {
    size_t first;        // the first token replaced
    size_t last;         // the last token replaced
    std::string text;    // what stands in their place
};

bool same_token(MariadbToken const& a, MariadbToken const& b)
{
    return a.kind == b.kind && a.text == b.text && a.prefix == b.prefix;
}

} // namespace

std::vector<std::string> mariadb_schema_tables_named(std::vector<MariadbToken> const& tokens)
{
    std::vector<std::string> tables;
    for (auto const& name : mariadb_qualified_names(tokens)) {
        std::string table = lowered(name.parts.size() >= 2 ? name.parts[1] : std::string());
        if (names_database_rows(name) && std::find(tables.begin(), tables.end(), table) == tables.end())
            tables.push_back(table);
    }
    return tables;
}

bool mariadb_schema_rows_show_sources(std::vector<std::string> const& tables)
{
    return std::any_of(tables.begin(), tables.end(), [](std::string const& table) { return mariadb_row_table_column(table).has_value(); });
}

Result<std::string> mariadb_with_own_schema_rows(std::vector<MariadbToken> const& tokens, MariadbSchemaColumns const& columns,
    std::vector<std::string> const& elsewhere)
{
    std::vector<Piece> pieces;
    auto spellings = typed_spellings(tokens);
    for (auto const& name : mariadb_qualified_names(tokens)) {
        if (!names_database_rows(name))
            continue;
        auto const& table = name.parts[1];
        if (name.parts.size() >= 3) {
            // A column of the table, which now is the derived table's.
            pieces.push_back({ name.first, name.first + 2, quoted(table) });
            continue;
        }
        auto listed = columns.find(lowered(table));
        if (listed == columns.end() || listed->second.empty())
            return make_error(unwritten_text);
        std::string text = derived_table(lowered(table), listed->second, spellings, elsewhere);
        if (!aliased(tokens, name.last + 1))
            text += " AS " + quoted(table);
        pieces.push_back({ name.first, name.last, std::move(text) });
    }
    if (pieces.empty())
        return mariadb_token_text(tokens);

    // The new text, and the tokens it must read back as: the member's outside the pieces, ours in them.
    std::string text;
    Tokens expected;
    size_t piece = 0;
    for (size_t index = 0; index < tokens.size(); ++index) {
        if (index > 0)
            text += tokens[index].space_before;
        if (piece < pieces.size() && pieces[piece].first == index) {
            auto ours = TRY(mariadb_tokens(pieces[piece].text, std::nullopt));
            expected.insert(expected.end(), ours.begin(), ours.end());
            text += pieces[piece].text + " ";
            index = pieces[piece].last;
            ++piece;
            continue;
        }
        text += mariadb_token_text({ tokens[index] });
        expected.push_back(tokens[index]);
    }
    auto again = mariadb_tokens(text, std::nullopt);
    if (!again.ok() || !std::equal(again->begin(), again->end(), expected.begin(), expected.end(), same_token))
        return make_error(unwritten_text);
    return text;
}

} // namespace velmora
