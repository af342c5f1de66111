#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// What one piece of an SQL text is to its engine.
enum class SqlTokenKind {
    Word,       // an unquoted identifier or keyword: letters, digits, "_", "$" and non-ASCII bytes
    QuotedName, // a quoted identifier ("x", `x`, [x]), its text without the quotes
    String,     // a string literal or a dollar-quoted body, which the engine never runs as code
    Prefixed,   // PostgreSQL's U&"..." and U&'...', whose escapes can spell any name
    Other,      // a number, an operator or a punctuation character
};

struct SqlToken {
    SqlTokenKind kind;
    std::string text;
};

/// Whether a backslash inside a MySQL string escapes the next character. The server decides
/// with its sql_mode, which a member can change, so callers check both readings.
enum class Backslashes { Escape, Literal };

/// Cuts a lowered SQL text into the tokens the engine of `kind` ("sqlite", "mysql",
/// "postgres"; any other counts as SQLite) would see. Comments are dropped, except MySQL's
/// "/*! ... */" and "/*M! ... */", whose text MySQL runs and which are cut as code. An
/// unterminated string or comment runs to the end of the text.
std::vector<SqlToken> sql_tokens(std::string_view lowered, std::string_view kind, Backslashes backslashes);

} // namespace velmora
