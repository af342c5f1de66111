#pragma once

#include "base/result.h"

struct sqlite3;

namespace velmora {

/// Lets a member's SQLite connection only read: selects, reads of columns, functions other
/// than extension loading, recursive common table expressions, and a short list of pragmas
/// that report (a table's columns or indexes, the schema's versions, the page counts). Every
/// other action, and every pragma that sets a value, is refused by SQLite before the
/// statement runs, so nothing a member sends reaches a process-wide setting such as
/// `hard_heap_limit` or `temp_store_directory`.
Status allow_only_reads(sqlite3* database);

} // namespace velmora
