#include "db/sql/mariadb_token_text.h"

#include "db/sql/sql_names.h"

namespace velmora {
namespace {

std::string string_literal(MariadbToken const& token)
{
    std::string out = token.prefix + "'";
    for (char c : token.text) {
        if (c == '\\' || c == '\'')
            out += '\\';
        if (c == '\0')
            out += "\\0";
        else
            out += c;
    }
    return out + "'";
}

std::string written(MariadbToken const& token)
{
    switch (token.kind) {
    case MariadbTokenKind::Name:
        return quote_ident(SqlEngine::Mysql, token.text);
    case MariadbTokenKind::String:
        return string_literal(token);
    default:
        return token.text;
    }
}

bool is_name(MariadbToken const& token)
{
    return token.kind == MariadbTokenKind::Word || token.kind == MariadbTokenKind::Name;
}

} // namespace

bool mariadb_keeps_touching(MariadbToken const& before, MariadbToken const& token)
{
    if (!token.glued)
        return false;
    bool function_call = is_name(before) && token.kind == MariadbTokenKind::Operator && token.text == "(";
    // "@'x'" and "@@`x`": the bare "@" is the name's own.
    bool quoted_variable = before.kind == MariadbTokenKind::Variable && (before.text == "@" || before.text == "@@")
        && (token.kind == MariadbTokenKind::String || token.kind == MariadbTokenKind::Name);
    return function_call || quoted_variable;
}

std::string mariadb_token_text(std::vector<MariadbToken> const& tokens)
{
    std::string out;
    for (size_t index = 0; index < tokens.size(); ++index) {
        if (index > 0 && !mariadb_keeps_touching(tokens[index - 1], tokens[index]))
            out += ' ';
        out += written(tokens[index]);
    }
    return out;
}

} // namespace velmora
