#pragma once

#include "loopback_server.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

/// A loopback server that reads Redis commands (arrays of bulk strings) and answers each with
/// the raw reply bytes its handler gives, for replies a real server cannot be made to give on
/// demand: a SCAN step of 600 keys, a key gone between SCAN and TYPE, a refused DBSIZE. It
/// serves one connection at a time and records every command it received.
class RespCommandServer {
public:
    using Handler = std::function<std::string(std::vector<std::string> const&)>;

    explicit RespCommandServer(Handler handler)
        : m_handler(std::move(handler))
        , m_server([this](int connection) { serve(connection); })
    {
    }

    uint16_t port() const { return m_server.port(); }

    std::vector<std::vector<std::string>> commands() const
    {
        std::lock_guard lock(m_mutex);
        return m_commands;
    }

    /// A handler's answer that sends what was answered so far and closes the connection, as a
    /// server that goes away in the middle of a pipeline.
    static inline std::string const hang_up { "\0hang up", 8 };

    static std::string bulk(std::string const& text) { return "$" + std::to_string(text.size()) + "\r\n" + text + "\r\n"; }
    static std::string integer(int64_t value) { return ":" + std::to_string(value) + "\r\n"; }

    /// One whole command from the front of `buffer`, which loses its bytes; none while it is
    /// still incomplete.
    static std::optional<std::vector<std::string>> take_command(std::string& buffer)
    {
        size_t position = 0;
        auto line = [&]() -> std::optional<std::string> {
            auto end = buffer.find("\r\n", position);
            if (end == std::string::npos)
                return std::nullopt;
            std::string text = buffer.substr(position, end - position);
            position = end + 2;
            return text;
        };
        auto header = line();
        if (!header || header->empty() || (*header)[0] != '*')
            return std::nullopt;
        size_t count = std::stoul(header->substr(1));
        std::vector<std::string> arguments;
        for (size_t index = 0; index < count; ++index) {
            auto size_line = line();
            if (!size_line)
                return std::nullopt;
            size_t size = std::stoul(size_line->substr(1));
            if (buffer.size() < position + size + 2)
                return std::nullopt;
            arguments.push_back(buffer.substr(position, size));
            position += size + 2;
        }
        buffer.erase(0, position);
        return arguments;
    }

private:

    void serve(int connection)
    {
        std::string buffer;
        char chunk[65536];
        while (m_server.wait_readable(connection)) {
            auto received = ::recv(connection, chunk, sizeof chunk, 0);
            if (received <= 0)
                break;
            buffer.append(chunk, static_cast<size_t>(received));
            std::string replies;
            bool hung_up = false;
            while (auto command = take_command(buffer)) {
                {
                    std::lock_guard lock(m_mutex);
                    m_commands.push_back(*command);
                }
                auto reply = m_handler(*command);
                if (reply == hang_up) {
                    hung_up = true;
                    break;
                }
                replies += reply;
            }
            if (!replies.empty())
                ::send(connection, replies.data(), replies.size(), MSG_NOSIGNAL);
            if (hung_up)
                break;
        }
    }

    Handler m_handler;
    mutable std::mutex m_mutex;
    std::vector<std::vector<std::string>> m_commands;
    // Last: its thread calls into the members above, so it stops before they go.
    LoopbackServer m_server;
};

} // namespace velmora::testing
