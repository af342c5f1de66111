#pragma once

#include "base/result.h"
#include "lib/stack_thread.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <future>
#include <memory>

namespace velmora {

/// The failure of a database command whose worker thread ended without a result.
inline constexpr char database_worker_lost_text[] = "คำสั่งฐานข้อมูลล้มเหลวกลางคัน";

/// Runs one database operation on a fresh detached thread with a 2 MiB stack and waits (on the
/// calling task) for its single result. Client libraries may recurse deeply or crash a thread;
/// keeping each operation on its own thread keeps that away from the task pool.
template<typename T>
Result<T> run_on_thread_2mib(std::function<Result<T>()> operation)
{
    constexpr size_t stack_bytes = 2 * 1024 * 1024;
    auto channel = std::make_shared<std::promise<Result<T>>>();
    auto answer = channel->get_future();
    auto started = run_on_stack_thread(
        stack_bytes,
        [channel, operation = std::move(operation)]() mutable {
            try {
                channel->set_value(operation());
            } catch (std::exception const& error) {
                // The channel closes without a value; the waiting task reports the loss.
                std::fprintf(stderr, "database worker failed: %s\n", error.what());
            }
        },
        Join::No);
    if (!started.ok())
        return started.release_error();
    channel.reset();
    try {
        return answer.get();
    } catch (std::future_error const&) {
        return make_error(database_worker_lost_text);
    }
}

} // namespace velmora
