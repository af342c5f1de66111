#include "db/exit_cancel.h"

#include "db/call_end.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora {
namespace {

// Cancel requests to servers on loopback or a LAN take milliseconds; one to a server that has
// gone away would wait for its connect limit, longer than an exit should take.
constexpr std::chrono::seconds exit_cancel_wait { 3 };

struct Finished {
    std::mutex mutex;
    std::condition_variable done;
    bool finished { false };
};

} // namespace

void cancel_database_work_at_exit()
{
    auto finished = std::make_shared<Finished>();
    std::thread([finished] {
        application_end().end();
        std::lock_guard guard(finished->mutex);
        finished->finished = true;
        finished->done.notify_all();
    }).detach();
    std::unique_lock lock(finished->mutex);
    finished->done.wait_for(lock, exit_cancel_wait, [&] { return finished->finished; });
}

} // namespace velmora
