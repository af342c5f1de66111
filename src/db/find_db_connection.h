#pragma once

#include "base/result.h"
#include "db/db_host.h"
#include "db/db_target.h"

#include <string>
#include <string_view>

namespace velmora {

/// The saved connection `conn` (an id or a name; for each connection of the project in list
/// order its id is compared first, then its name) of the project `team`, with its stored
/// password. The configuration lock is held only for the copy; the password is read after.
Result<DbTarget> find_db_connection(DbHost& host, std::string_view team, std::string_view conn);

/// The target of a connection record that the caller copied under the configuration lock,
/// with its stored password read now (outside any lock).
DbTarget db_target_with_password(DbHost& host, DbConn conn, std::string project_dir);

} // namespace velmora
