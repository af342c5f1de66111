#pragma once

#include "db/sql/mariadb_tokens.h"

#include <string>
#include <vector>

namespace velmora {

/// The tokens written as one MariaDB text that the server, in a member's session, reads as
/// exactly these tokens, spaced as typed: no comments (each one a space), strings in their own
/// quote with quotes, backslashes and NUL escaped and an "N" kept, quoted names in backticks,
/// and words, unquoted names, numbers, literals, variables and operators as typed. The server
/// names an unaliased column after the text of its expression, so a text without comments or
/// escapes inside it answers under the same column names as typed.
std::string mariadb_token_text(std::vector<MariadbToken> const& tokens);

/// A string literal of `value` that the server, in a member's session, reads back as `value`.
std::string mariadb_string_text(std::string_view value);

} // namespace velmora
