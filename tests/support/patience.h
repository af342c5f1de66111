#pragma once

#include <chrono>

namespace velmora::testing {

/// How long a test waits for something that must happen (a line, a file, a process's end)
/// before it calls the wait a failure. A passing test never waits this long; the figure leaves
/// room for a sanitizer build on a busy two-core machine, where a start-up that takes a quarter
/// of a second on a quiet one can take many seconds.
inline constexpr std::chrono::seconds patience { 120 };

} // namespace velmora::testing
