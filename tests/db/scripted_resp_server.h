#pragma once

#include "loopback_server.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace velmora::testing {

/// A server on loopback that answers the first bytes of every connection with fixed bytes, for
/// replies a real Redis 7 does not send over protocol version 2, and for a server that breaks
/// off in the middle of a reply, never answers, or never stops answering.
class ScriptedRespServer {
public:
    enum class After {
        Close,
        StayOpen,
        /// Sends `endless` again and again until the client closes the connection.
        Stream,
    };

    /// `reply` empty: never answer.
    ScriptedRespServer(std::string reply, After after, std::string endless = {})
        : m_reply(std::move(reply))
        , m_endless(std::move(endless))
        , m_after(after)
        , m_server([this](int connection) { serve(connection); })
    {
    }

    uint16_t port() const { return m_server.port(); }

    /// Waits until a streaming connection has been closed by the client; the bytes sent on it.
    size_t streamed_until_closed()
    {
        std::unique_lock lock(m_mutex);
        m_ended.wait(lock, [&] { return m_stream_over; });
        return m_streamed;
    }

private:
    void serve(int connection)
    {
        char buffer[4096];
        if (m_server.wait_readable(connection) && ::recv(connection, buffer, sizeof buffer, 0) > 0 && !m_reply.empty())
            ::send(connection, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
        if (m_after == After::StayOpen)
            while (m_server.wait_readable(connection) && ::recv(connection, buffer, sizeof buffer, 0) > 0) { }
        if (m_after == After::Stream)
            stream(connection);
    }

    void stream(int connection)
    {
        // Blocks while the client does not read; ends when the client has closed the socket.
        size_t sent = m_reply.size();
        size_t offset = 0;
        while (true) {
            auto written = ::send(connection, m_endless.data() + offset, m_endless.size() - offset, MSG_NOSIGNAL);
            if (written <= 0)
                break;
            sent += static_cast<size_t>(written);
            offset = (offset + static_cast<size_t>(written)) % m_endless.size();
        }
        std::lock_guard lock(m_mutex);
        m_streamed = sent;
        m_stream_over = true;
        m_ended.notify_all();
    }

    std::string m_reply;
    std::string m_endless;
    After m_after;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_stream_over { false };
    size_t m_streamed { 0 };
    // Last: its thread reads the members above, so it stops before they go.
    LoopbackServer m_server;
};

} // namespace velmora::testing
