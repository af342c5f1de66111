#pragma once

#include <string_view>

namespace velmora {

/// Whether a failure text is a client library's own out-of-memory failure, which in a member
/// reader means that the read reached the reader's memory limit: libpq ("out of memory",
/// "cannot allocate memory for input buffer"), the MariaDB client (CR_OUT_OF_MEMORY, "client
/// ran out of memory") and SQLite (SQLITE_NOMEM, "out of memory"). A server's own
/// out-of-memory error reads the same, and means the same to the member.
bool is_allocation_failure(std::string_view failure);

/// Whether the memory limit refused any of this process's allocations (malloc, calloc or
/// realloc, through which the client libraries and `new` allocate). A library does not always
/// say so: libpq keeps a field of a server's error that it had no memory to read as an empty
/// text, so an error too large for the reader arrives as a bare "ERROR:". Always false in a
/// sanitized build, whose reader runs without the limit.
bool allocation_was_refused();

} // namespace velmora
