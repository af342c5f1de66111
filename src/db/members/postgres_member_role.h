#pragma once

#include "base/result.h"

struct pg_conn;

namespace velmora {

/// Readies a fresh PostgreSQL session for a member's statement. A login that is no superuser
/// but holds more than reading (replication, server files or programs, signalling other
/// sessions, monitoring, dblink without a password, or a role it may become that does)
/// switches to the built-in reading role `pg_read_all_data` when it may; when it may not, the
/// session is refused with a Thai text telling the owner to share a login that can only read.
/// A plain login and a superuser are kept as they are: a superuser is held by the lists of what
/// members' texts may call and read, and answers schema reads as it answers the owner.
Status limit_postgres_session_to_reading(pg_conn* connection);

} // namespace velmora
