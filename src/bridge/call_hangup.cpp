/*
 * Watches a request's connection and requests a stop on m_ended when the caller hangs up. The
 * socket is found among this process's descriptors by its two ports and is borrowed, never closed
 * here. A thread polls it beside an eventfd that the destructor writes to end the watch. If either
 * lookup fails, no thread starts and no stop is ever requested.
 */
#include "bridge/call_hangup.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {
namespace {

// Gives -1 for any non-IPv4 socket, so only IPv4 connections can match. The port is returned in
// host byte order.
int port_of(int fd, int (*name)(int, sockaddr*, socklen_t*))
{
    sockaddr_in address {};
    socklen_t size = sizeof address;
    if (name(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 || address.sin_family != AF_INET)
        return -1;
    return ntohs(address.sin_port);
}

// The HTTP library hands its handlers the ports, not the socket: the one descriptor of this
// process whose two ends are these ports is the request's connection.
int connection_socket(int local_port, int remote_port)
{
    std::error_code error;
    // With the error_code form, an unreadable /proc yields no entries instead of throwing.
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        auto name = entry.path().filename().string();
        int fd = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc {})
            continue;
        if (port_of(fd, ::getsockname) == local_port && port_of(fd, ::getpeername) == remote_port)
            return fd;
    }
    return -1;
}

} // namespace

CallHangupWatch::CallHangupWatch(int local_port, int remote_port)
{
    int fd = connection_socket(local_port, remote_port);
    m_wake = ::eventfd(0, EFD_CLOEXEC);
    if (fd < 0 || m_wake < 0)
        return;
    m_thread = std::thread([this, fd] {
        pollfd watched[2] { { fd, POLLRDHUP, 0 }, { m_wake, POLLIN, 0 } };
        for (;;) {
            int ready = ::poll(watched, 2, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            // A wake or a poll failure ends the thread without a stop.
            if (ready < 0 || watched[1].revents)
                return;
            if (watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
                m_ended.request_stop();
                return;
            }
        }
    });
}

CallHangupWatch::~CallHangupWatch()
{
    if (m_thread.joinable()) {
        uint64_t one = 1;
        (void)::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    if (m_wake >= 0)
        ::close(m_wake);
}

} // namespace velmora
