#include "tools/capture.h"

#include "base/fs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <unistd.h>

namespace velmora {

Result<CapturedOutput> capture_output(Child& child, std::chrono::steady_clock::time_point deadline)
{
    CapturedOutput captured;
    // Slots: the pidfd (readable once the child has exited), then the two pipes. A slot whose
    // descriptor is negative is skipped by poll.
    pollfd slots[3] = {
        { child.pidfd(), POLLIN, 0 },
        { child.stdout_pipe().get(), POLLIN, 0 },
        { child.stderr_pipe().get(), POLLIN, 0 },
    };
    std::string* sinks[3] = { nullptr, &captured.out, &captured.err };
    bool exited = false;
    char buffer[65536];

    auto fail = [&](int error_number) -> Result<CapturedOutput> {
        (void)child.kill_and_wait();
        return make_error(os_error_text(error_number));
    };

    while (slots[0].fd >= 0 || slots[1].fd >= 0 || slots[2].fd >= 0) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        int ready = ::poll(slots, 3, static_cast<int>(std::min<int64_t>(left.count(), INT_MAX)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (slots[0].revents != 0) {
            exited = true;
            slots[0].fd = -1;
        }
        for (int i = 1; i < 3; ++i) {
            if (slots[i].fd < 0 || slots[i].revents == 0)
                continue;
            ssize_t got = ::read(slots[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno != EINTR && errno != EAGAIN)
                return fail(errno);
            if (got == 0)
                slots[i].fd = -1;
            else if (got > 0)
                sinks[i]->append(buffer, static_cast<size_t>(got));
        }
    }

    bool finished = slots[0].fd < 0 && slots[1].fd < 0 && slots[2].fd < 0;
    if (!finished) {
        // Deadline. When only helpers still hold the pipes, the child itself ended on its own
        // and its status stands; it is not reaped yet, so its group is still safe to kill.
        auto killed = child.kill_and_wait();
        if (exited && killed.ok())
            captured.status = killed.value();
        return captured;
    }
    captured.status = TRY(child.wait());
    return captured;
}

} // namespace velmora
