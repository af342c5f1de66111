#include "lib/db_thread.h"

#include <gtest/gtest.h>

#include <future>
#include <pthread.h>
#include <stdexcept>

namespace velmora {
namespace {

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
Result<T> result_of(std::function<Result<T>()> operation)
{
    std::promise<Result<T>> result;
    auto arrived = result.get_future();
    run_on_thread_2mib<T>(std::move(operation), [&result](Result<T> answer) { result.set_value(std::move(answer)); });
    return arrived.get();
}

TEST(DatabaseThread, RunsEachOperationOnItsOwnTwoMebibyteThreadWhichAnswersItself)
{
    auto caller = pthread_self();
    std::promise<Result<size_t>> result;
    auto arrived = result.get_future();
    run_on_thread_2mib<size_t>(
        [caller]() -> Result<size_t> {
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
    EXPECT_EQ(lost.error().message, "คำสั่งฐานข้อมูลล้มเหลวกลางคัน");
}

} // namespace
} // namespace velmora
