#include "lib/db_thread.h"

#include <gtest/gtest.h>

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

TEST(DatabaseThread, RunsEachOperationOnItsOwnTwoMebibyteThread)
{
    auto caller = pthread_self();
    auto result = run_on_thread_2mib<size_t>([caller]() -> Result<size_t> {
        if (pthread_equal(caller, pthread_self()))
            return make_error("ran on the caller's thread");
        return own_stack_size();
    });
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(*result, 2u * 1024 * 1024);

    auto refused = run_on_thread_2mib<int>([]() -> Result<int> { return make_error("ไม่พบการเชื่อมต่อ"); });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "ไม่พบการเชื่อมต่อ");
}

TEST(DatabaseThread, AWorkerThatEndsWithoutAResultFailsTheCommand)
{
    auto lost = run_on_thread_2mib<int>([]() -> Result<int> { throw std::runtime_error("client library broke"); });
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.error().message, "คำสั่งฐานข้อมูลล้มเหลวกลางคัน");
}

} // namespace
} // namespace velmora
