#pragma once

#include <cstddef>

namespace velmora {

/// Bounds what SQLite allocates on this thread while it lives: past `limit` bytes SQLite's
/// allocation fails and the statement ends in SQLITE_NOMEM, whatever it was computing (a huge
/// value, a row of many columns, a sorter). Allocations of other threads and those outside a
/// budget are not counted. SQLite's allocator is replaced once, before SQLite starts, for the
/// whole process; each allocation then records the budget it was charged to.
class SqliteMemoryBudget {
public:
    explicit SqliteMemoryBudget(size_t limit);
    ~SqliteMemoryBudget();
    SqliteMemoryBudget(SqliteMemoryBudget const&) = delete;
    SqliteMemoryBudget& operator=(SqliteMemoryBudget const&) = delete;

    /// Whether an allocation was refused because it would have passed the limit.
    bool exceeded() const;
};

} // namespace velmora
