#pragma once

#include "loopback_server.h"

#include <cstdint>
#include <string>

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
        , m_server([this](int connection) { serve(connection); })
    {
    }

    uint16_t port() const { return m_server.port(); }

private:
    void serve(int connection)
    {
        char buffer[4096];
        if (m_server.wait_readable(connection) && ::recv(connection, buffer, sizeof buffer, 0) > 0 && !m_reply.empty())
            ::send(connection, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
        if (m_after == After::StayOpen)
            while (m_server.wait_readable(connection) && ::recv(connection, buffer, sizeof buffer, 0) > 0) { }
    }

    std::string m_reply;
    After m_after;
    // Last: its thread reads the members above, so it stops before they go.
    LoopbackServer m_server;
};

} // namespace velmora::testing
