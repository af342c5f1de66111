/*
 * Moves a child's standard input and standard error through background threads: InputFeeder writes
 * one fixed text and ErrorCollector reads the error stream and keeps its head. Each class owns an
 * eventfd that its owner writes to in order to pull the thread out of a blocking poll. Each thread
 * puts its pipe in non-blocking mode, so every wait goes through wait_ready and can be cut short.
 * ErrorCollector shares its kept text and done flag between its thread and finish under one mutex,
 * and finish is the only way to get the text.
 */
#include "runner/turn/process_pipes.h"

#include "base/sigpipe_blocked.h"
#include "base/text.h"
#include "parse/line_splitter.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace velmora {
namespace {

constexpr size_t read_buffer_bytes = 8192;
constexpr size_t kept_error_bytes = 8000;

UniqueFd make_wake_fd()
{
    // The counter is never read back, so once written it stays readable and every later wait_ready
    // on it returns false at once.
    return UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

void wake(UniqueFd const& fd)
{
    uint64_t one = 1;
    // Adds one to the eventfd counter, which makes it readable for POLLIN.
    [[maybe_unused]] auto written = ::write(fd.get(), &one, sizeof one);
}

void set_nonblocking(int fd)
{
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Waits until `fd` is ready for `events` or the wake descriptor fires; false on the wake.
bool wait_ready(int fd, short events, UniqueFd const& wake_fd)
{
    for (;;) {
        pollfd fds[2] = { { fd, events, 0 }, { wake_fd.get(), POLLIN, 0 } };
        // An infinite timeout: only readiness, the wake or a poll error ends the wait.
        int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // A poll error counts as a wake, so the caller stops instead of spinning. The wake wins
        // even when fd is ready at the same time.
        if (ready < 0 || (fds[1].revents & POLLIN))
            return false;
        return true;
    }
}

} // namespace

InputFeeder::InputFeeder(UniqueFd pipe, std::string text)
    : m_wake(make_wake_fd())
{
    m_thread = std::thread(&InputFeeder::run, this, std::move(pipe), std::move(text));
}

InputFeeder::~InputFeeder()
{
    stop();
}

void InputFeeder::stop()
{
    if (!m_thread.joinable())
        return;
    wake(m_wake);
    m_thread.join();
}

void InputFeeder::run(UniqueFd pipe, std::string text)
{
    // A child that exits before reading everything turns our next write into SIGPIPE; blocked
    // it only makes the write fail.
    SigpipeBlocked sigpipe_blocked;

    // Non-blocking, so a full pipe gives EAGAIN and the thread waits in wait_ready, where the wake
    // can reach it.
    set_nonblocking(pipe.get());
    size_t offset = 0;
    while (offset < text.size()) {
        auto written = ::write(pipe.get(), text.data() + offset, text.size() - offset);
        if (written > 0) {
            offset += static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        // A full pipe waits for room unless stopped. Any other error, such as EPIPE once the child
        // has closed its end, ends the loop, and the pipe closes as it leaves scope.
        if (written < 0 && errno == EAGAIN && wait_ready(pipe.get(), POLLOUT, m_wake))
            continue;
        break;
    }
}

ErrorCollector::ErrorCollector(UniqueFd pipe)
    : m_wake(make_wake_fd())
{
    m_thread = std::thread(&ErrorCollector::run, this, std::move(pipe));
}

ErrorCollector::~ErrorCollector()
{
    if (m_thread.joinable()) {
        wake(m_wake);
        m_thread.join();
    }
}

std::string ErrorCollector::finish(std::chrono::steady_clock::time_point deadline)
{
    {
        std::unique_lock lock(m_mutex);
        // Returns when run has set m_done at the end of the pipe, or at the deadline. The wake
        // that follows makes run drain only what is already buffered.
        m_done_changed.wait_until(lock, deadline, [&] { return m_done; });
    }
    if (m_thread.joinable()) {
        wake(m_wake);
        m_thread.join();
    }
    std::lock_guard guard(m_mutex);
    return m_text;
}

void ErrorCollector::run(UniqueFd pipe)
{
    set_nonblocking(pipe.get());
    LineSplitter splitter;
    auto keep = [&](std::string_view line) {
        std::lock_guard guard(m_mutex);
        // Whole lines are dropped once 8000 bytes are kept. The line that crosses the limit is
        // kept entire, so the text can exceed the limit by one line.
        if (m_text.size() >= kept_error_bytes)
            return;
        m_text += decode_utf8_lossy(line);
        m_text += '\n';
    };
    char buffer[read_buffer_bytes];
    bool waking = false;
    for (;;) {
        auto got = ::read(pipe.get(), buffer, sizeof buffer);
        if (got > 0) {
            splitter.feed(std::string_view(buffer, static_cast<size_t>(got)), keep);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // After the wake only what is already in the pipe is read: a helper that escaped the
        // child's group may keep the pipe open for ever.
        if (got < 0 && errno == EAGAIN && !waking && wait_ready(pipe.get(), POLLIN, m_wake))
            continue;
        // The first EAGAIN after the wake sets waking and reads once more, so bytes already in the
        // pipe are still drained; the next EAGAIN ends the loop.
        if (got < 0 && errno == EAGAIN && !waking) {
            waking = true;
            continue;
        }
        break;
    }
    // Lets the splitter hand over whatever it still holds before done is signalled to finish.
    splitter.finish(keep);
    std::lock_guard guard(m_mutex);
    m_done = true;
    m_done_changed.notify_all();
}

} // namespace velmora
