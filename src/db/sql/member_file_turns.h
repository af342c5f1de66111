#pragma once

#include "db/call_end.h"
#include "db/sql/sqlite_file.h"

#include <chrono>
#include <functional>

namespace velmora {

/// Where a member's work on a SQLite file takes its turn behind the owner's writes, when that
/// is not this process's own gate (`use_file_as_member`): a member reader process asks the
/// desktop's gate, which is where the owner's writes are.
class MemberFileTurns {
public:
    virtual ~MemberFileTurns() = default;

    /// Waits, like `use_file_as_member`, until `deadline` and only while `call` lasts, for the
    /// work's turn on `file`; true once it may run, with `give_way` (called on any thread when an
    /// owner's write arrives) registered until `leave`.
    virtual bool enter(SqliteFile file, std::function<void()> give_way, std::chrono::steady_clock::time_point deadline,
        CallEnd* call)
        = 0;

    /// Ends the turn `enter` gave; waits for a `give_way` already under way.
    virtual void leave() = 0;
};

} // namespace velmora
