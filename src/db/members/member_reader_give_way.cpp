#include "db/members/member_reader_give_way.h"

#include <csignal>
#include <thread>

namespace velmora {

void kill_unless_given_way(ChildRef reader, std::shared_ptr<std::atomic<bool>> forced)
{
    // The reference signals through the pidfd: once the reader is reaped, nothing else is hit.
    std::thread([reader = std::move(reader), forced = std::move(forced)] {
        if (reader.exited_within(owner_give_way_limit))
            return;
        forced->store(true);
        (void)reader.signal(SIGKILL);
    }).detach();
}

} // namespace velmora
