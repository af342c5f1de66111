#pragma once

#include "base/result.h"

struct pg_conn;

namespace velmora {

/// Leaves a fresh PostgreSQL session, before a member's statement runs on it, with rights that
/// can only read. A login that holds more (superuser, replication, server files or programs,
/// signalling other sessions, dblink without a password) switches to the built-in reading role
/// `pg_read_all_data` when it may; when it may not, the session is refused with a Thai text
/// telling the owner to share a login that can only read. A plain login is kept as it is.
Status limit_postgres_session_to_reading(pg_conn* connection);

} // namespace velmora
