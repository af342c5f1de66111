#include "db/sql/mariadb_token_text.h"

#include "db/sql/sql_names.h"

namespace velmora {
namespace {

// The value in the quote it was typed in, with that quote, backslashes and NUL escaped: the
// server reads it back as the same value, and an unaliased column named after it keeps the
// name it had wherever the typed text used no escapes.
std::string string_literal(MariadbToken const& token)
{
    char quote = token.quote == '"' ? '"' : '\'';
    std::string out = token.prefix + quote;
    std::string_view value = token.text;
    for (size_t at = 0; at < value.size(); ++at) {
        char c = value[at];
        // "\%" and "\_" stand for themselves, as the lexer keeps them for LIKE.
        bool like_escape = c == '\\' && at + 1 < value.size() && (value[at + 1] == '%' || value[at + 1] == '_');
        if ((c == '\\' && !like_escape) || c == quote)
            out += '\\';
        if (c == '\0')
            out += "\\0";
        else
            out += c;
    }
    return out + quote;
}

std::string written(MariadbToken const& token)
{
    switch (token.kind) {
    case MariadbTokenKind::Name:
        // An unquoted name is made of bytes the server reads only as a name; as typed it keeps
        // the column titles the server derives from the text.
        return token.quote ? quote_ident(SqlEngine::Mysql, token.text) : token.text;
    case MariadbTokenKind::String:
        return string_literal(token);
    default:
        return token.text;
    }
}

} // namespace

std::string mariadb_string_text(std::string_view value)
{
    return string_literal({ .kind = MariadbTokenKind::String, .text = std::string(value), .prefix = {}, .glued = false, .space_before = {}, .quote = '\'' });
}

std::string mariadb_token_text(std::vector<MariadbToken> const& tokens)
{
    std::string out;
    for (size_t index = 0; index < tokens.size(); ++index) {
        if (index > 0)
            out += tokens[index].space_before;
        out += written(tokens[index]);
    }
    return out;
}

} // namespace velmora
