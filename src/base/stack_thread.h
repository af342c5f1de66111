#pragma once

#include "base/result.h"

#include <cstddef>
#include <functional>

namespace velmora {

enum class Join {
    Yes, // wait for the thread to end before returning
    No,  // detach it at once; it ends when its work ends
};

/// Runs `work` on a new thread with a stack of exactly `stack_bytes`; fails with the system's
/// error text when the thread cannot be created. Exceptions escaping `work` stop the process,
/// as a broken invariant on a thread of its own would.
Status run_on_stack_thread(size_t stack_bytes, std::function<void()> work, Join join);

} // namespace velmora
