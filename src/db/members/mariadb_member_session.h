#pragma once

#include "base/result.h"

struct st_mysql;

namespace velmora {

/// Sets a fresh MariaDB session, before a member's read runs on it, to read text the way the
/// check reads it: utf8mb4 from the client, and the session's sql_mode (the owner's global one)
/// without what changes how a text is cut into tokens: ANSI_QUOTES ("..." as a name),
/// NO_BACKSLASH_ESCAPES, IGNORE_SPACE, and the modes that bring them or another parser along
/// (ANSI, ORACLE, MSSQL, DB2, POSTGRESQL, MAXDB, MYSQL323, MYSQL40). The owner's other flags stay.
Status read_member_text_as_checked(st_mysql* mysql);

} // namespace velmora
