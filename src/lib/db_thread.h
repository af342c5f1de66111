#pragma once

#include "base/result.h"
#include "lib/db_thread_pool.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <optional>

namespace velmora {

/// The failure of a database command whose operation threw instead of answering; the pool's
/// thread itself carries on.
inline constexpr char database_worker_lost_text[] = "คำสั่งฐานข้อมูลล้มเหลวกลางคัน";

/// Runs one database operation on a thread of `pool` (2 MiB stack) and hands its one result to
/// `answer` on that thread. Nothing waits for it: a server that keeps the operation for minutes
/// holds that thread and nothing else, however many operations wait at once. An operation that
/// throws answers `database_worker_lost_text`; a thread the system refuses answers the system's
/// error text at once, on the calling thread. A client library that crashes still ends the
/// whole process, whichever thread it runs on.
template<typename T>
void run_on_db_thread(std::function<Result<T>()> operation, std::function<void(Result<T>)> answer,
    DbThreadPool& pool = database_threads())
{
    auto started = pool.run([operation = std::move(operation), answer]() mutable {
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
    });
    if (!started.ok())
        answer(started.release_error());
}

} // namespace velmora
