#include "lib/db_thread_pool.h"

#include "base/stack_thread.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace velmora {
namespace {

constexpr size_t stack_bytes = 2 * 1024 * 1024;
// Long enough that the owner paging through a table or a key list finds its threads waiting,
// short enough that a burst of work does not leave its threads for the rest of the session.
constexpr std::chrono::seconds database_idle_time { 30 };

// One thread's mailbox, on that thread's own stack: the pool hands an operation to a waiting
// thread directly, so two operations can never both count on the same idle thread.
struct Worker {
    std::condition_variable wake;
    std::function<void()> work;
};

} // namespace

struct DbThreadPool::Shared {
    std::chrono::milliseconds idle_time;
    std::mutex mutex;
    // The most recently idle last: it is handed the next operation while its stack is still in
    // the caches, and the ones that waited longest are the ones that time out.
    std::vector<Worker*> idle;
    size_t threads { 0 };
    bool closing { false };
};

namespace {

void serve(std::shared_ptr<DbThreadPool::Shared> const& shared, std::function<void()> first)
{
    Worker self;
    self.work = std::move(first);
    std::unique_lock lock(shared->mutex);
    for (;;) {
        if (self.work) {
            auto work = std::move(self.work);
            self.work = nullptr;
            lock.unlock();
            work();
            // What the operation captured goes before this thread waits for the next.
            work = nullptr;
            lock.lock();
        }
        if (shared->closing)
            break;
        shared->idle.push_back(&self);
        self.wake.wait_for(lock, shared->idle_time, [&] { return self.work || shared->closing; });
        if (!self.work) {
            // Timed out or closing: a thread that leaves must not be handed anything more.
            std::erase(shared->idle, &self);
            break;
        }
    }
    --shared->threads;
}

} // namespace

DbThreadPool::DbThreadPool(std::chrono::milliseconds idle_time)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->idle_time = idle_time;
}

DbThreadPool::~DbThreadPool()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->closing = true;
    for (auto* worker : m_shared->idle)
        worker->wake.notify_one();
}

Status DbThreadPool::run(std::function<void()> work)
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->idle.empty()) {
            auto* worker = m_shared->idle.back();
            m_shared->idle.pop_back();
            worker->work = std::move(work);
            // Under the lock: once it is released the worker may run, finish and end, taking
            // its condition variable with it.
            worker->wake.notify_one();
            return Ok {};
        }
        ++m_shared->threads;
    }
    auto started = run_on_stack_thread(
        stack_bytes, [shared = m_shared, work = std::move(work)]() mutable { serve(shared, std::move(work)); }, Join::No);
    if (!started.ok()) {
        std::lock_guard lock(m_shared->mutex);
        --m_shared->threads;
    }
    return started;
}

size_t DbThreadPool::threads() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->threads;
}

size_t DbThreadPool::idle_threads() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->idle.size();
}

DbThreadPool& database_threads()
{
    static DbThreadPool pool(database_idle_time);
    return pool;
}

} // namespace velmora
