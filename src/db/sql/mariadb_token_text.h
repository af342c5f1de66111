#pragma once

#include "db/sql/mariadb_tokens.h"

#include <string>
#include <vector>

namespace velmora {

/// The tokens written as one MariaDB text that the server, in a member's session, reads as
/// exactly these tokens: no comments, single spaces between tokens, strings in one plain form
/// ('...' with quotes, backslashes and NUL escaped, an "N" kept), every name in backticks,
/// and words, numbers, literals, variables and operators as typed. A
/// word keeps touching the "(" it touched, since MariaDB reads some function names only then.
std::string mariadb_token_text(std::vector<MariadbToken> const& tokens);

/// Whether the writer keeps `token` touching the token before it: the parts of it then matter
/// to the server, so two readings of a text agree only when they agree on them too.
bool mariadb_keeps_touching(MariadbToken const& before, MariadbToken const& token);

} // namespace velmora
