#include "tools/capture.h"

#include "base/fs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <unistd.h>

namespace velmora {
namespace {

// One stream of a capture: held up to the limit; past it either dropped or the end of the run.
class LimitedText final : public OutputSink {
public:
    LimitedText(std::string& text, OutputLimit limit, bool& too_large)
        : m_text(text)
        , m_limit(limit)
        , m_too_large(too_large)
    {
    }

    bool take(std::string_view piece) override
    {
        size_t room = m_limit.max_bytes - std::min(m_limit.max_bytes, m_text.size());
        if (piece.size() <= room) {
            m_text.append(piece);
            return true;
        }
        if (m_limit.past == OutputLimit::Past::Fail) {
            m_too_large = true;
            return false;
        }
        m_text.append(piece.substr(0, room));
        return true;
    }

private:
    std::string& m_text;
    OutputLimit m_limit;
    bool& m_too_large;
};

} // namespace

Result<Drained> drain_output(Child& child, std::chrono::steady_clock::time_point deadline, OutputSink* out,
    OutputSink* err)
{
    // Slots: the pidfd (readable once the child has exited), then the two pipes. A slot whose
    // descriptor is negative is skipped by poll.
    pollfd slots[3] = {
        { child.pidfd(), POLLIN, 0 },
        { child.stdout_pipe().get(), POLLIN, 0 },
        { child.stderr_pipe().get(), POLLIN, 0 },
    };
    OutputSink* sinks[3] = { nullptr, out, err };
    bool exited = false;
    char buffer[65536];

    auto fail = [&](int error_number) -> Result<Drained> {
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
            if (got == 0) {
                slots[i].fd = -1;
            } else if (got > 0 && sinks[i] && !sinks[i]->take(std::string_view(buffer, static_cast<size_t>(got)))) {
                // Killed before it is reaped, so the group still belongs to it.
                (void)child.kill_and_wait();
                return Drained { Drained::End::Stopped, std::nullopt };
            }
        }
    }

    bool finished = slots[0].fd < 0 && slots[1].fd < 0 && slots[2].fd < 0;
    if (!finished) {
        // Deadline. When only helpers still hold the pipes, the child itself ended on its own
        // and its status stands; it is not reaped yet, so its group is still safe to kill.
        auto killed = child.kill_and_wait();
        Drained timed_out { Drained::End::TimedOut, std::nullopt };
        if (exited && killed.ok())
            timed_out.status = killed.value();
        return timed_out;
    }
    return Drained { Drained::End::Finished, TRY(child.wait()) };
}

Result<CapturedOutput> capture_output(Child& child, std::chrono::steady_clock::time_point deadline,
    OutputLimit limit)
{
    CapturedOutput captured;
    LimitedText out(captured.out, limit, captured.too_large);
    LimitedText err(captured.err, limit, captured.too_large);
    auto drained = TRY(drain_output(child, deadline, &out, &err));
    captured.status = drained.status;
    return captured;
}

std::string output_too_large_text(std::string const& program, OutputLimit limit)
{
    return "ผลลัพธ์ของ " + program + " ยาวเกิน " + std::to_string(limit.max_bytes / (1024 * 1024)) + " MB จึงหยุดอ่าน";
}

} // namespace velmora
