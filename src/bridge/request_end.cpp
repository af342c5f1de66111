#include "bridge/request_end.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace velmora {

RequestEndWatch::RequestEndWatch(int socket)
{
    if (socket < 0)
        return;
    m_stop = ::eventfd(0, EFD_CLOEXEC);
    if (m_stop < 0)
        return;
    m_watcher = std::thread([this, socket] { watch(socket); });
}

RequestEndWatch::~RequestEndWatch()
{
    if (m_watcher.joinable()) {
        uint64_t one = 1;
        (void)::write(m_stop, &one, sizeof one);
        m_watcher.join();
    }
    if (m_stop >= 0)
        ::close(m_stop);
}

void RequestEndWatch::watch(int socket)
{
    // Only the peer's close is asked for: data it may send ahead (a next request on the same
    // connection) must stay unread for the server.
    pollfd watched[2] = { { socket, POLLRDHUP, 0 }, { m_stop, POLLIN, 0 } };
    while (::poll(watched, 2, -1) < 0) {
        if (errno != EINTR)
            return;
    }
    if (watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR))
        m_call_end.end();
}

} // namespace velmora
