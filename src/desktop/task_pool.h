#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace velmora::desktop {

struct TaskPoolState;

/// Runs tasks on worker threads that are started on demand: a task may block for as long as it
/// likes (waiting for the owner, a tool or a database), and the next task gets a fresh worker
/// instead of waiting behind it. Beyond `max_workers` tasks queue until a worker is free. Idle
/// workers retire after `idle_time`. Workers are detached; a task still running when the pool
/// is destroyed finishes on its own, and queued tasks still run.
class TaskPool {
public:
    explicit TaskPool(size_t max_workers = 256, std::chrono::milliseconds idle_time = std::chrono::seconds(10));
    ~TaskPool();
    TaskPool(TaskPool const&) = delete;
    TaskPool& operator=(TaskPool const&) = delete;

    /// Queues `task`; an exception escaping it is printed to standard error.
    void spawn(std::function<void()> task);

private:
    std::shared_ptr<TaskPoolState> m_shared;
};

} // namespace velmora::desktop
