#pragma once

#include "base/result.h"
#include "lib/stack_thread.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <optional>

namespace velmora {

/// The failure of a database command whose worker thread ended without a result.
inline constexpr char database_worker_lost_text[] = "คำสั่งฐานข้อมูลล้มเหลวกลางคัน";

/// Runs one database operation on a fresh detached thread with a 2 MiB stack, and hands its one
/// result to `answer` on that thread. Nothing waits for it: a server that keeps the operation
/// for minutes holds this thread and nothing else, however many operations wait at once.
/// Client libraries may recurse deeply or crash a thread; keeping each operation on its own
/// thread keeps that away from everything else. An operation that throws answers
/// `database_worker_lost_text`; a thread the system refuses answers the system's error text at
/// once, on the calling thread.
template<typename T>
void run_on_thread_2mib(std::function<Result<T>()> operation, std::function<void(Result<T>)> answer)
{
    constexpr size_t stack_bytes = 2 * 1024 * 1024;
    auto started = run_on_stack_thread(
        stack_bytes,
        [operation = std::move(operation), answer]() mutable {
            std::optional<Result<T>> result;
            try {
                result.emplace(operation());
            } catch (std::exception const& error) {
                std::fprintf(stderr, "database worker failed: %s\n", error.what());
            } catch (...) {
                std::fprintf(stderr, "database worker failed: unknown exception\n");
            }
            // What the operation held (its copy of the state, its arguments) goes before the
            // answer does, so nothing of it outlives the command.
            operation = nullptr;
            answer(result ? std::move(*result) : Result<T>(make_error(database_worker_lost_text)));
        },
        Join::No);
    if (!started.ok())
        answer(started.release_error());
}

} // namespace velmora
