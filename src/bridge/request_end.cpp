#include "bridge/request_end.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {
namespace {

int peer_port(int socket)
{
    sockaddr_storage address {};
    socklen_t size = sizeof address;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return -1;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in const&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6 const&>(address).sin6_port);
    return -1;
}

} // namespace

void PeerSockets::accepted(int socket)
{
    int port = peer_port(socket);
    if (port < 0)
        return;
    std::lock_guard guard(m_mutex);
    m_by_port[port] = socket;
}

int PeerSockets::socket_of(int port) const
{
    int socket = -1;
    {
        std::lock_guard guard(m_mutex);
        auto found = m_by_port.find(port);
        if (found == m_by_port.end())
            return -1;
        socket = found->second;
    }
    // The entry may be left from a closed connection whose number now belongs to another
    // socket: only the socket still connected from that port is the asker's. The asker's own
    // socket stays open while it asks.
    return peer_port(socket) == port ? socket : -1;
}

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
    // connection) must stay unread for the HTTP library.
    pollfd watched[2] = { { socket, POLLRDHUP, 0 }, { m_stop, POLLIN, 0 } };
    while (::poll(watched, 2, -1) < 0) {
        if (errno != EINTR)
            return;
    }
    if (watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR))
        m_call_end.end();
}

} // namespace velmora
