#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace velmora {

/// The MariaDB built-in functions a member's read may call (lower case), generated from the
/// server by scripts/mariadb_functions/generate.py under the rule written there: functions that
/// only compute.
std::span<std::string_view const> mariadb_builtin_functions();

/// Whether the server reads `word` (lower case) before "(" and `arguments` arguments as one of
/// those functions: some names are functions only when the "(" touches them, and some (POINT,
/// LINESTRING, ...) only with some numbers of arguments, and a stored function's name otherwise.
bool mariadb_calls_builtin(std::string_view word, bool touching, size_t arguments);

/// Whether `word` (lower case) is one of the server's keywords that it never reads as a
/// function's name, whatever "(" follows (IN, EXISTS, OVER, USING, INDEX, DATETIME, ...).
bool mariadb_is_grammar_word(std::string_view word);

} // namespace velmora
