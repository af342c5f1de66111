#pragma once

#include "base/result.h"

#include <optional>
#include <string>

struct sqlite3;

namespace velmora {

/// Lets a member's SQLite connection only read: selects, reads of the file's tables and of the
/// built-in tables on the members' list, calls of the built-in functions on the members' list
/// (`sqlite_member_functions.h`), recursive common table expressions, and a short list of
/// pragmas that report (a table's columns or indexes, the schema's versions, the page counts,
/// the checks of the file's integrity and foreign keys).
/// Every other action, and every pragma that sets a value, is refused by SQLite before the
/// statement runs, so nothing a member sends reaches a process-wide setting such as
/// `hard_heap_limit` or `temp_store_directory`, loads code, or learns an address in the process.
Status allow_only_reads(sqlite3* database);

/// Why the last statement prepared on this thread under `allow_only_reads` was refused, when
/// it called a function or read a built-in table off the members' lists: a text naming it. SQLite
/// itself reports only "not authorized". Taking it clears it.
std::optional<std::string> take_sqlite_member_refusal();

} // namespace velmora
