/*
 * Tests the database thread pool. run_on_db_thread hands an operation to a pool thread with a 2
 * MiB stack and calls the answer callback off the caller's thread, while each test blocks on a
 * promise. A thrown exception becomes a fixed error and leaves its thread in the pool. An idle
 * thread is reused, and a stalled operation makes the pool start another thread instead of
 * queuing. Idle threads end after the duration given to the pool.
 */
#include "lib/db_thread.h"
#include "support/patience.h"

#include <gtest/gtest.h>

#include <future>
#include <pthread.h>
#include <stdexcept>
#include <vector>

namespace velmora {
namespace {

using testing::eventually;
using testing::patience;

// Reads the calling thread's own stack size through the GNU pthread_getattr_np, which is how the
// tests see the size the pool gave its threads.
size_t own_stack_size()
{
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

// The one result an operation's thread hands over, waited for here.
template<typename T>
Result<T> result_of(std::function<Result<T>()> operation, DbThreadPool& pool = database_threads())
{
    std::promise<Result<T>> result;
    auto arrived = result.get_future();
    // Capturing the promise by reference holds because arrived.get() blocks until the callback has
    // set it.
    run_on_db_thread<T>(std::move(operation), [&result](Result<T> answer) { result.set_value(std::move(answer)); }, pool);
    return arrived.get();
}

TEST(DatabaseThread, RunsEachOperationOnATwoMebibyteThreadWhichAnswersItself)
{
    auto caller = pthread_self();
    std::promise<Result<size_t>> result;
    auto arrived = result.get_future();
    run_on_db_thread<size_t>(
        [caller]() -> Result<size_t> {
            // Both checks turn a run on the caller's thread into an error, so a pass proves that
            // the operation and the answer each ran elsewhere.
            if (pthread_equal(caller, pthread_self()))
                return make_error("ran on the caller's thread");
            return own_stack_size();
        },
        [caller, &result](Result<size_t> answer) {
            if (pthread_equal(caller, pthread_self()))
                answer = make_error("answered on the caller's thread");
            result.set_value(std::move(answer));
        });
    auto answer = arrived.get();
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(*answer, 2u * 1024 * 1024);

    auto refused = result_of<int>([]() -> Result<int> { return make_error("ไม่พบการเชื่อมต่อ"); });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "ไม่พบการเชื่อมต่อ");
}

TEST(DatabaseThread, AWorkerThatEndsWithoutAResultFailsTheCommand)
{
    auto lost = result_of<int>([]() -> Result<int> { throw std::runtime_error("client library broke"); });
    ASSERT_FALSE(lost.ok());
    // The exception's own text is not passed on, and the test expects this one message in its
    // place.
    EXPECT_EQ(lost.error().message, "คำสั่งฐานข้อมูลล้มเหลวกลางคัน");

    // The thread it ran on serves the next operation as before.
    DbThreadPool pool(patience);
    (void)result_of<int>([]() -> Result<int> { throw std::runtime_error("client library broke"); }, pool);
    // The answer can arrive before the worker is back among the idle threads, so the count is
    // polled rather than read at once.
    ASSERT_TRUE(eventually([&] { return pool.idle_threads() == 1; }));
    auto next = result_of<size_t>([] { return Result<size_t>(own_stack_size()); }, pool);
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(*next, 2u * 1024 * 1024);
    EXPECT_EQ(pool.threads(), 1u);
}

TEST(DatabaseThread, AnIdleThreadTakesTheNextOperation)
{
    DbThreadPool pool(patience);
    auto first = result_of<pthread_t>([] { return Result<pthread_t>(pthread_self()); }, pool);
    ASSERT_TRUE(eventually([&] { return pool.idle_threads() == 1; }));
    auto second = result_of<pthread_t>([] { return Result<pthread_t>(pthread_self()); }, pool);
    EXPECT_TRUE(pthread_equal(*first, *second));
    EXPECT_EQ(pool.threads(), 1u);
}

TEST(DatabaseThread, StalledOperationsDelayNoOther)
{
    DbThreadPool pool(patience);
    // One thread idle, so that the first stalled operation takes it and the rest need new ones.
    (void)result_of<int>([] { return Result<int>(0); }, pool);
    ASSERT_TRUE(eventually([&] { return pool.idle_threads() == 1; }));

    std::promise<void> release;
    // A shared_future lets every copied lambda wait on the one release.
    std::shared_future<void> released = release.get_future().share();
    constexpr size_t stalled = 4;
    std::vector<std::future<Result<int>>> held;
    std::vector<std::promise<Result<int>>> held_answers(stalled);
    for (auto& answer : held_answers) {
        held.push_back(answer.get_future());
        run_on_db_thread<int>([released] {
            released.wait();
            return Result<int>(1);
        }, [&answer](Result<int> result) { answer.set_value(std::move(result)); }, pool);
    }

    std::promise<Result<int>> quick;
    auto quick_answer = quick.get_future();
    run_on_db_thread<int>([] { return Result<int>(2); }, [&quick](Result<int> result) { quick.set_value(std::move(result)); }, pool);
    ASSERT_EQ(quick_answer.wait_for(patience), std::future_status::ready) << "an operation waited behind stalled ones";
    EXPECT_EQ(*quick_answer.get(), 2);
    EXPECT_EQ(pool.threads(), stalled + 1);
    // None of the held answers may be ready yet, which shows the quick answer came while all four
    // still stalled.
    for (auto& answer : held)
        EXPECT_NE(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);

    release.set_value();
    for (auto& answer : held)
        EXPECT_EQ(*answer.get(), 1);
}

TEST(DatabaseThread, IdleThreadsEnd)
{
    // With 10 ms given to the pool, the threads that go idle end soon enough for eventually to see
    // the count reach zero.
    DbThreadPool pool(std::chrono::milliseconds(10));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<std::promise<Result<int>>> answers(3);
    std::vector<std::future<Result<int>>> arrived;
    for (auto& answer : answers) {
        arrived.push_back(answer.get_future());
        run_on_db_thread<int>([released] {
            released.wait();
            return Result<int>(0);
        }, [&answer](Result<int> result) { answer.set_value(std::move(result)); }, pool);
    }
    EXPECT_EQ(pool.threads(), 3u);
    release.set_value();
    for (auto& answer : arrived)
        answer.wait();
    EXPECT_TRUE(eventually([&] { return pool.threads() == 0; }));
    EXPECT_EQ(pool.idle_threads(), 0u);
}

} // namespace
} // namespace velmora
