#pragma once

#include "base/result.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace velmora {

/// Threads with 2 MiB stacks (client libraries may recurse deeply) on which database operations
/// run, kept for the next operation instead of being made and unmapped for every one. An
/// operation is handed to an idle thread when there is one and otherwise to a new thread at
/// once, never queued: a server that stalls holds only its own operation's thread, and no
/// number of slow operations delays the others. A thread idle for `idle_time` ends.
class DbThreadPool {
public:
    explicit DbThreadPool(std::chrono::milliseconds idle_time);
    /// Idle threads end; threads still running an operation finish it first.
    ~DbThreadPool();
    DbThreadPool(DbThreadPool const&) = delete;
    DbThreadPool& operator=(DbThreadPool const&) = delete;

    /// Runs `work` on an idle thread or a new one; fails with the system's error text when a
    /// new thread is needed and the system refuses it. An exception escaping `work` stops the
    /// process, as on any thread of its own.
    Status run(std::function<void()> work);

    /// Threads alive now, running an operation or idle.
    size_t threads() const;
    /// Threads waiting for an operation.
    size_t idle_threads() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

/// The pool of the owner's database commands.
DbThreadPool& database_threads();

} // namespace velmora
