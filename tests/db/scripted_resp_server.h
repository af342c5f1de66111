#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace velmora::testing {

/// A server on loopback that answers the first bytes of every connection with fixed bytes, for
/// replies a real Redis 7 does not send over protocol version 2, and for a server that breaks
/// off in the middle of a reply or never answers.
class ScriptedRespServer {
public:
    enum class After {
        Close,
        StayOpen,
    };

    /// `reply` empty: never answer.
    ScriptedRespServer(std::string reply, After after)
        : m_reply(std::move(reply))
        , m_after(after)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 8);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~ScriptedRespServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }

    uint16_t port() const { return m_port; }

private:
    bool wait_readable(int fd)
    {
        while (!m_stop) {
            pollfd entry { fd, POLLIN, 0 };
            if (::poll(&entry, 1, 50) > 0)
                return true;
        }
        return false;
    }

    void serve()
    {
        while (wait_readable(m_listener)) {
            int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            char buffer[4096];
            if (wait_readable(connection) && ::recv(connection, buffer, sizeof buffer, 0) > 0 && !m_reply.empty())
                ::send(connection, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
            if (m_after == After::StayOpen)
                while (!m_stop && wait_readable(connection) && ::recv(connection, buffer, sizeof buffer, 0) > 0) { }
            ::close(connection);
        }
    }

    std::string m_reply;
    After m_after;
    int m_listener { -1 };
    uint16_t m_port { 0 };
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

} // namespace velmora::testing
