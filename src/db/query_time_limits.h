#pragma once

#include <chrono>

namespace velmora {

/// The time limits database work runs under now: the numbers of work_limits.h, unless a test
/// has shortened them (a test cannot wait ten seconds for every limit it checks).
std::chrono::milliseconds current_member_query_time_limit();
std::chrono::milliseconds current_mongo_reply_time_limit();

/// Shortens the limits, or lengthens them where a server's speed must play no part, for the
/// life of this object, and then puts back the ones it found, so that one set inside another
/// holds only for its own life; for tests only.
class TimeLimitsForTests {
public:
    TimeLimitsForTests(std::chrono::milliseconds member_query, std::chrono::milliseconds mongo_reply);
    TimeLimitsForTests(TimeLimitsForTests const&) = delete;
    TimeLimitsForTests& operator=(TimeLimitsForTests const&) = delete;
    ~TimeLimitsForTests();

private:
    std::chrono::milliseconds m_member_query_before;
    std::chrono::milliseconds m_mongo_reply_before;
};

} // namespace velmora
