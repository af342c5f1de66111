/*
 * Keeps the current member-query and Mongo-reply time limits in process-wide atomics. They start
 * from the work limits and can be swapped for the life of a test object.
 */
#include "db/query_time_limits.h"

#include "db/work_limits.h"

#include <atomic>

namespace velmora {
namespace {

// Atomic, so a test can change a limit while work on other threads reads it.
std::atomic<std::chrono::milliseconds::rep> member_query_ms { member_query_time_limit.count() };
std::atomic<std::chrono::milliseconds::rep> mongo_reply_ms { mongo_reply_time_limit.count() };

} // namespace

std::chrono::milliseconds current_member_query_time_limit() { return std::chrono::milliseconds(member_query_ms.load()); }

std::chrono::milliseconds current_mongo_reply_time_limit() { return std::chrono::milliseconds(mongo_reply_ms.load()); }

// Saves the values in force before overwriting them, so nested objects each restore what they
// found.
TimeLimitsForTests::TimeLimitsForTests(std::chrono::milliseconds member_query, std::chrono::milliseconds mongo_reply)
    : m_member_query_before(current_member_query_time_limit())
    , m_mongo_reply_before(current_mongo_reply_time_limit())
{
    member_query_ms = member_query.count();
    mongo_reply_ms = mongo_reply.count();
}

// Puts back the limits found at construction, not the defaults.
TimeLimitsForTests::~TimeLimitsForTests()
{
    member_query_ms = m_member_query_before.count();
    mongo_reply_ms = m_mongo_reply_before.count();
}

} // namespace velmora
