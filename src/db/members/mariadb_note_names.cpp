/*
 * Collects names from a token list in one pass. Each word or quoted name is kept, and a dotted
 * chain after it is walked and skipped as a whole. The chain's first part is sorted as a database
 * or a qualifier.
 */
#include "db/members/mariadb_note_names.h"

#include "db/members/mariadb_member_databases.h"

namespace velmora {
namespace {

using Tokens = std::vector<MariadbToken>;

bool is_name(Tokens const& tokens, size_t index)
{
    return index < tokens.size()
        && (tokens[index].kind == MariadbTokenKind::Word || tokens[index].kind == MariadbTokenKind::Name);
}

bool is_operator(Tokens const& tokens, size_t index, std::string_view mark)
{
    return index < tokens.size() && tokens[index].kind == MariadbTokenKind::Operator && tokens[index].text == mark;
}

} // namespace

MariadbNoteNames mariadb_note_names(std::vector<MariadbToken> const& tokens)
{
    MariadbNoteNames found;
    for (size_t at = 0; at < tokens.size(); ++at) {
        if (!is_name(tokens, at))
            continue;
        found.names.push_back(tokens[at].text);
        // A dotted name: its parts, "." between them, and "*" as a last part.
        size_t parts = 1;
        size_t last = at;
        // `t`.* counts as two parts, but only `t` is kept as a name.
        while (is_operator(tokens, last + 1, ".") && (is_name(tokens, last + 2) || is_operator(tokens, last + 2, "*"))) {
            last += 2;
            ++parts;
            if (is_name(tokens, last))
                found.names.push_back(tokens[last].text);
        }
        if (parts == 1)
            continue;
        auto const& first = tokens[at].text;
        // With two or more parts, position at+2 holds a name or "*", so the pair's second part may
        // be "*".
        found.pairs.emplace_back(first, tokens[at + 2].text);
        bool called = is_operator(tokens, last + 1, "(");
        // `db`.`t`.`c` and `db`.`f`( give databases. `a`.`c` gives qualifiers.
        if (parts >= 3 || called)
            found.databases.push_back(first);
        else
            found.qualifiers.push_back(first);
        if (mariadb_server_schema(first) == "information_schema")
            found.schema_tables.push_back(tokens[at + 2].text);
        // Skips the chain's later parts so none starts a chain of its own.
        at = last;
    }
    return found;
}

} // namespace velmora
