#include "db/members/mariadb_table_sources.h"

#include "base/unicode_case.h"
#include "db/sql/mariadb_tokens.h"

#include <algorithm>
#include <array>

namespace velmora {
namespace {

// SEQUENCE is the engine of the generated tables seq_1_to_n, whose rows it computes.
constexpr auto engines_keeping_rows = std::to_array<std::string_view>({
    "InnoDB", "Aria", "MyISAM", "MEMORY", "CSV", "ARCHIVE", "BLACKHOLE", "SEQUENCE",
});

using Tokens = std::vector<MariadbToken>;

bool is_word(Tokens const& tokens, size_t index, std::string_view word)
{
    return index < tokens.size() && tokens[index].kind == MariadbTokenKind::Word && to_lower_unicode(tokens[index].text) == word;
}

bool is_operator(Tokens const& tokens, size_t index, std::string_view mark)
{
    return index < tokens.size() && tokens[index].kind == MariadbTokenKind::Operator && tokens[index].text == mark;
}

bool is_name(Tokens const& tokens, size_t index)
{
    return index < tokens.size() && (tokens[index].kind == MariadbTokenKind::Name || tokens[index].kind == MariadbTokenKind::Word);
}

} // namespace

std::span<std::string_view const> mariadb_engines_keeping_rows() { return engines_keeping_rows; }

bool mariadb_keeps_own_rows(std::string_view engine)
{
    return std::find(engines_keeping_rows.begin(), engines_keeping_rows.end(), engine) != engines_keeping_rows.end();
}

std::optional<std::vector<MariadbPlacedName>> mariadb_merge_union(std::string_view create_table)
{
    auto read = mariadb_tokens(create_table, std::nullopt);
    if (!read.ok())
        return std::nullopt;
    Tokens const& tokens = *read;
    if (!is_word(tokens, 0, "create") || !is_word(tokens, 1, "table") || !is_name(tokens, 2) || !is_operator(tokens, 3, "("))
        return std::nullopt;
    // UNION is reserved: as a word it is only the table option, never a column's name, and no
    // column definition holds a query. Its list holds names and commas alone.
    std::vector<MariadbPlacedName> tables;
    for (size_t index = 4; index < tokens.size(); ++index) {
        if (!is_word(tokens, index, "union"))
            continue;
        if (!is_operator(tokens, index + 1, "=") || !is_operator(tokens, index + 2, "("))
            return std::nullopt;
        size_t at = index + 3;
        while (!is_operator(tokens, at, ")")) {
            if (!is_name(tokens, at))
                return std::nullopt;
            MariadbPlacedName table { .place = MariadbNamePlace::Table, .parts = { tokens[at].text }, .first = at, .last = at };
            if (is_operator(tokens, at + 1, ".")) {
                if (!is_name(tokens, at + 2))
                    return std::nullopt;
                table.parts.push_back(tokens[at + 2].text);
                table.last = at + 2;
            }
            at = table.last + 1;
            tables.push_back(std::move(table));
            if (is_operator(tokens, at, ","))
                ++at;
            else if (!is_operator(tokens, at, ")"))
                return std::nullopt;
        }
        index = at;
    }
    return tables;
}

} // namespace velmora
