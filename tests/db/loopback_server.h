#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace velmora::testing {

/// A listening TCP socket on a port of 127.0.0.1 the kernel picks; -1 when it cannot be opened.
/// `port` receives the port; `backlog` connections may wait for their accept.
inline int open_loopback_listener(uint16_t& port, int backlog = 16)
{
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener, backlog) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

/// A server on a loopback port whose thread hands each connection, one at a time, to `serve`
/// and closes it when `serve` returns. Dropping it stops the thread within 50 ms, also while
/// `serve` waits through `wait_readable`.
class LoopbackServer {
public:
    using Serve = std::function<void(int connection)>;

    explicit LoopbackServer(Serve serve)
        : m_serve(std::move(serve))
    {
        m_listener = open_loopback_listener(m_port);
        m_thread = std::thread([this] { accept_loop(); });
    }

    ~LoopbackServer()
    {
        m_stop = true;
        m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }

    uint16_t port() const { return m_port; }

    /// Waits until `fd` has something to read; false once the server stops.
    bool wait_readable(int fd) const
    {
        while (!m_stop) {
            pollfd entry { fd, POLLIN, 0 };
            if (::poll(&entry, 1, 50) > 0)
                return true;
        }
        return false;
    }

private:
    void accept_loop()
    {
        while (wait_readable(m_listener)) {
            int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            m_serve(connection);
            ::close(connection);
        }
    }

    Serve m_serve;
    int m_listener { -1 };
    uint16_t m_port { 0 };
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

} // namespace velmora::testing
