#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace velmora::testing {

/// How long a test waits for something that must happen (a line, a file, a process's end)
/// before it calls the wait a failure. A passing test never waits this long; the figure leaves
/// room for a sanitizer build on a busy two-core machine, where a start-up that takes a quarter
/// of a second on a quiet one can take many seconds.
inline constexpr std::chrono::seconds patience { 120 };

/// Asks `condition` every `poll` until it holds (true) or `limit` has passed (false).
inline bool eventually(std::function<bool()> const& condition, std::chrono::milliseconds limit = patience,
    std::chrono::milliseconds poll = std::chrono::milliseconds(20))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

} // namespace velmora::testing
