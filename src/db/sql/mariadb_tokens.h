#pragma once

#include "base/result.h"
#include "db/sql/sql_tokens.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// What one piece of a MariaDB text is to the server, read under the session a member's read
/// runs in (no ANSI_QUOTES, no NO_BACKSLASH_ESCAPES, no IGNORE_SPACE, utf8mb4).
enum class MariadbTokenKind {
    Word,     // an unquoted word of ASCII letters, digits and "_": a keyword or a name, as typed
    Name,     // a name that is never a keyword: quoted in backticks, next to a "." (t.order), or
              // holding other characters ($, Thai) or starting with a digit
    String,   // a string literal in ' or ", its value with the escapes undone
    Literal,  // a hex or bit literal (X'1F', 0x1F, B'01', 0b01) or \N (NULL), as typed
    Number,   // an integer, decimal or float, as typed
    Variable, // @name, @@name, @@session.name as typed, or a bare "@" that a quoted name follows
    Operator, // punctuation and operators such as <=>, :=, ||
};

struct MariadbToken {
    MariadbTokenKind kind;
    std::string text;
    std::string prefix; // a String's "N" (national character), as typed
    bool glued { false }; // nothing stood between this token and the one before it
    std::string space_before; // the white space typed before it, each comment as one space
    char quote { 0 }; // the quote a String or Name was typed in, 0 for an unquoted one
    bool operator==(MariadbToken const&) const = default;
};

/// Cuts a MariaDB text, case kept, into the tokens the server runs, following its scanner:
/// "-- " before white space or any control character (DEL too), "#", "/* */" without nesting,
/// and "/*!" and "/*M!" comments whose text is code. A versioned one ("/*!50700", "/*M!100500")
/// is code when `server_version` (as 101106 for 10.11.6) is at least its number, except that a
/// "/*!" number from 50700 to 99999 (MySQL's own) is always a comment; a skipped one may hold one
/// nested comment. Without a version every executable comment is read as code. A text the
/// server would refuse while scanning (an unclosed string, name or comment, a control character
/// or NUL outside a string, a malformed number or hex literal, bytes that are not UTF-8) fails
/// with a Thai reason.
Result<std::vector<MariadbToken>> mariadb_tokens(std::string_view text, std::optional<unsigned long> server_version);

/// The tokens as the checks compare them: words and names lowered (the server matches
/// keywords, functions and, on this platform's default, more than the typed case), strings as
/// strings, everything else as punctuation.
std::vector<SqlToken> mariadb_compared_tokens(std::vector<MariadbToken> const& tokens);

} // namespace velmora
