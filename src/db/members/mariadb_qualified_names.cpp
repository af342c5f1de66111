/*
 * Scans MariaDB tokens for dotted names. A word or name followed by "." starts a candidate, which
 * grows one "." and part at a time and stops after a "*" part. A candidate that gains no second
 * part is dropped. The others are collected in text order with their first and last token indexes
 * and whether "(" follows.
 */
#include "db/members/mariadb_qualified_names.h"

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

std::vector<MariadbQualifiedName> mariadb_qualified_names(std::vector<MariadbToken> const& tokens)
{
    std::vector<MariadbQualifiedName> found;
    for (size_t at = 0; at < tokens.size(); ++at) {
        if (!is_name(tokens, at) || !is_operator(tokens, at + 1, "."))
            continue;
        MariadbQualifiedName name { .parts = { tokens[at].text }, .first = at, .last = at, .called = false };
        // The parts, "." between them, and "*" as a last part.
        while (is_operator(tokens, name.last + 1, ".")
            && (is_name(tokens, name.last + 2) || is_operator(tokens, name.last + 2, "*"))) {
            // Each step takes the "." and the part after it, so for `a . b . c` last goes 0, 2, 4.
            name.last += 2;
            name.parts.push_back(tokens[name.last].text);
            if (tokens[name.last].text == "*" && tokens[name.last].kind == MariadbTokenKind::Operator)
                break;
        }
        // For `a.(`, "." is followed by no usable part, so the candidate is skipped and scanning
        // goes on from the next token.
        if (name.parts.size() == 1)
            continue;
        name.called = is_operator(tokens, name.last + 1, "(");
        // Scanning resumes past the last part, so the `b` of `a.b.c` never starts a name of its
        // own.
        at = name.last;
        found.push_back(std::move(name));
    }
    return found;
}

} // namespace velmora
