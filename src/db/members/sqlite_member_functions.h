#pragma once

#include <span>
#include <string_view>

namespace velmora {

/// The SQLite functions a member's read may call, by the name SQLite gives them (lower case),
/// sorted: built-ins that compute on their arguments and the file's rows. Generated with the
/// rule it follows by scripts/members/sqlite_functions.py.
std::span<std::string_view const> member_sqlite_functions();

/// The built-in SQLite tables (eponymous virtual tables) a member's read may read: those that
/// compute on their arguments or read the file's own pages.
std::span<std::string_view const> member_sqlite_tables();

bool is_member_sqlite_function(std::string_view name);
bool is_member_sqlite_table(std::string_view name);

} // namespace velmora
