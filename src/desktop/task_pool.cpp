/*
 * Runs tasks on detached threads that start on demand, up to a maximum, and end after idle_time
 * with nothing to do. The state sits behind a shared_ptr that each thread holds, so it outlives
 * the TaskPool. The destructor only sets closing and wakes the threads. Workers finish every
 * queued task before they exit, and a throwing task is printed without ending its thread.
 */
#include "desktop/task_pool.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace velmora::desktop {

struct TaskPoolState {
    size_t max_workers;
    std::chrono::milliseconds idle_time;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    size_t workers { 0 };
    size_t idle { 0 };
    bool closing { false };
};

namespace {

void run_guarded(std::function<void()>& task)
{
    try {
        // An exception leaving the thread function would terminate the process, so every kind is
        // caught here.
        task();
    } catch (std::exception const& error) {
        std::fprintf(stderr, "task failed: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "task failed: unknown exception\n");
    }
}

void work(std::shared_ptr<TaskPoolState> const& shared)
{
    std::unique_lock lock(shared->mutex);
    for (;;) {
        if (!shared->queue.empty()) {
            auto task = std::move(shared->queue.front());
            shared->queue.pop_front();
            lock.unlock();
            run_guarded(task);
            // Destroy what the task captured before taking the lock again: its destructors
            // may queue further tasks.
            task = nullptr;
            lock.lock();
            continue;
        }
        // Closing is checked only once the queue is empty, so tasks queued before destruction
        // still run.
        if (shared->closing) {
            --shared->workers;
            return;
        }
        // Waiting workers are counted so spawn can tell whether one is free.
        ++shared->idle;
        bool woken = shared->wake.wait_for(lock, shared->idle_time,
            [&] { return !shared->queue.empty() || shared->closing; });
        --shared->idle;
        // A timed-out worker leaves and frees its slot for a later spawn.
        if (!woken) {
            --shared->workers;
            return;
        }
    }
}

} // namespace

TaskPool::TaskPool(size_t max_workers, std::chrono::milliseconds idle_time)
    : m_shared(std::make_shared<TaskPoolState>())
{
    // A maximum of zero is taken as one, so queued tasks always get a thread.
    m_shared->max_workers = max_workers == 0 ? 1 : max_workers;
    m_shared->idle_time = idle_time;
}

TaskPool::~TaskPool()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->closing = true;
    }
    m_shared->wake.notify_all();
}

void TaskPool::spawn(std::function<void()> task)
{
    bool start_worker = false;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->queue.push_back(std::move(task));
        // Every idle worker may already be claimed by tasks queued a moment ago; only when
        // there are more idle workers than queued tasks will one of them pick this one up.
        if (m_shared->idle < m_shared->queue.size() && m_shared->workers < m_shared->max_workers) {
            // Counted under the lock, before the thread starts, so concurrent spawns stay within
            // the maximum. For example, 1 idle worker and 2 queued tasks start a new worker when
            // under the maximum.
            ++m_shared->workers;
            start_worker = true;
        }
    }
    if (!start_worker) {
        // Wakes one idle worker for the new task.
        m_shared->wake.notify_one();
        return;
    }
    try {
        // The thread holds its own copy of the shared_ptr.
        std::thread(work, m_shared).detach();
    } catch (std::system_error const& error) {
        std::fprintf(stderr, "task pool: cannot start a thread: %s\n", error.what());
        // When no thread can start, the process ends.
        std::abort();
    }
}

} // namespace velmora::desktop
