#pragma once

#include "config/records.h"

#include <string_view>

namespace velmora {

/// Whether a command text counts as read-only for a connection's engine: by its first key for
/// MongoDB, its command name for Redis, its first word for the SQL engines (and for kinds this
/// version does not speak), and for PostgreSQL its parse tree, as a member's text is decided
/// (`read_postgres_member_text`: parsed on a thread of its own, in this process). Texts that
/// act outside the database even on a read-only connection (server programs, files, other
/// sessions, a second connection) never count as read-only.
bool is_read_only_command(DbEngine engine, std::string_view text);

/// Whether the Redis command name, upper-cased, is one of the 36 read-only commands.
bool is_read_only_redis_command(std::string_view name);

} // namespace velmora
