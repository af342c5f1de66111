#pragma once

#include "base/result.h"
#include "db/db_target.h"
#include "db/query_bounds.h"

#include <string>

namespace velmora {

/// The body of a member's listing for one SQL connection: one line per table or view, its name
/// as a query writes it and its columns, "*" marking the primary key, the server's credential
/// stores left out. A table whose columns cannot be read is still listed with empty
/// parentheses; once `bounds` stopped the reads (time limit, hang-up), it fails instead. The
/// whole catalogue passes through the caller: run it where memory is bounded (a member reader).
/// The listing stops once it holds more than `max_chars` characters, since the member's answer
/// is cut there.
Result<std::string> list_member_catalogue(DbTarget const& target, QueryBounds const& bounds, size_t max_chars);

} // namespace velmora
