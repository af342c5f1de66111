#include "bridge/request_end.h"

#include "base/text.h"

#include <climits>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {
namespace {

// The port of the socket's own end or of its peer's, for TCP sockets; -1 for any other.
int port_of(int socket, bool peer)
{
    sockaddr_storage address {};
    socklen_t size = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? ::getpeername(socket, raw, &size) : ::getsockname(socket, raw, &size)) != 0)
        return -1;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in const&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6 const&>(address).sin6_port);
    return -1;
}

} // namespace

int find_connection_socket(int local_port, int remote_port)
{
    if (local_port <= 0 || remote_port <= 0)
        return -1;
    std::error_code error;
    // The bridge listens on loopback only, so the two ports name one connection.
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        auto number = parse_unsigned(entry.path().filename().string());
        if (!number || *number > INT_MAX)
            continue;
        int socket = static_cast<int>(*number);
        if (port_of(socket, false) == local_port && port_of(socket, true) == remote_port)
            return socket;
    }
    return -1;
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
