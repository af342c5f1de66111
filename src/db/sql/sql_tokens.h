#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// What one piece of an SQL text is to its engine.
enum class SqlTokenKind {
    Word,       // an unquoted identifier or keyword: letters, digits, "_", "$" and non-ASCII bytes
    QuotedName, // a quoted identifier ("x", `x`, [x]), its text without the quotes
    String,     // a string literal, which the engine never runs as code
    Other,      // a number, an operator or a punctuation character
};

struct SqlToken {
    SqlTokenKind kind;
    std::string text;
};

/// Cuts a lowered SQL text into the tokens SQLite would see (MariaDB has its own,
/// `mariadb_tokens.h`; PostgreSQL texts are read by its own grammar, `sql/postgres_parse.h`).
/// Comments are dropped. An unterminated string or comment runs to the end of the text.
std::vector<SqlToken> sql_tokens(std::string_view lowered);

} // namespace velmora
