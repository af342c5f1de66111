#pragma once

#include <string_view>

namespace velmora {

/// Whether a failure text is a client library's own out-of-memory failure, which in a member
/// reader means that the read reached the reader's memory limit: libpq ("out of memory",
/// "cannot allocate memory for input buffer"), the MariaDB client (CR_OUT_OF_MEMORY, "client
/// ran out of memory") and SQLite (SQLITE_NOMEM, "out of memory"). A server's own
/// out-of-memory error reads the same, and means the same to the member.
bool is_allocation_failure(std::string_view failure);

} // namespace velmora
