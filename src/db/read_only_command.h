#pragma once

#include <string_view>

namespace velmora {

/// Whether a command text counts as read-only for a connection kind: by its first key for
/// "mongodb", its command name for "redis", its first word for the SQL engines. Texts that
/// act outside the database even on a read-only connection (server programs, files, other
/// sessions, a second connection) never count as read-only.
bool is_read_only_command(std::string_view kind, std::string_view text);

/// Whether the Redis command name, upper-cased, is one of the 36 read-only commands.
bool is_read_only_redis_command(std::string_view name);

} // namespace velmora
