#include "desktop/task_pool.h"
#include "desktop/testing/test_app.h"
#include "support/patience.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>

namespace velmora::desktop {
namespace {

// A counter that threads can wait on with a time limit, so a broken pool fails the test
// instead of hanging it.
class Counter {
public:
    void add()
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_count;
        }
        m_changed.notify_all();
    }
    bool wait_for(int count, std::chrono::milliseconds timeout = velmora::testing::patience)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_count >= count; });
    }
    int value()
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count { 0 };
};

TEST(TaskPool, BlockedTasksDoNotStopOtherTasks)
{
    constexpr int blocked = 24;
    auto arrived = std::make_shared<Counter>();
    auto released = std::make_shared<Counter>();
    auto done = std::make_shared<Counter>();
    testing::TestApp test({});
    auto& app = test.app();

    app.spawn_task([] { throw std::runtime_error("a failing task is reported, not fatal"); });
    // Each of these tasks waits until all of them are running at once, as tasks waiting for
    // the owner would; only a pool that grows lets every one of them arrive.
    for (int i = 0; i < blocked; ++i) {
        app.spawn_task([arrived, released, done] {
            arrived->add();
            if (arrived->wait_for(blocked) && released->wait_for(1))
                done->add();
        });
    }
    ASSERT_TRUE(arrived->wait_for(blocked));
    auto quick = std::make_shared<Counter>();
    app.spawn_task([quick] { quick->add(); });
    EXPECT_TRUE(quick->wait_for(1)) << "a task queued behind blocked ones must still run";
    released->add();
    EXPECT_TRUE(done->wait_for(blocked));
}

// The threads this process runs now.
int threads_now()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Threads:"))
            return std::stoi(line.substr(8));
    }
    return -1;
}

TEST(TaskPool, BeyondTheCapTasksWaitForAFreeWorker)
{
    auto release = std::make_shared<Counter>();
    auto started = std::make_shared<Counter>();
    int const threads_before = threads_now();
    auto pool = std::make_unique<TaskPool>(2, std::chrono::milliseconds(50));
    for (int i = 0; i < 3; ++i) {
        pool->spawn([release, started] {
            started->add();
            release->wait_for(1);
        });
    }
    ASSERT_TRUE(started->wait_for(2));
    EXPECT_FALSE(started->wait_for(3, std::chrono::milliseconds(200)));
    release->add();
    EXPECT_TRUE(started->wait_for(3));
    // Idle workers retire, and a new task still finds a worker afterwards.
    EXPECT_TRUE(velmora::testing::eventually([&] { return threads_now() <= threads_before; }));
    auto late = std::make_shared<Counter>();
    pool->spawn([late] { late->add(); });
    EXPECT_TRUE(late->wait_for(1));
    pool.reset();
}

} // namespace
} // namespace velmora::desktop
