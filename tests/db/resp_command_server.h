#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

    ~RespCommandServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }

    uint16_t port() const { return m_port; }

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

    // One whole command from the front of `buffer`, which loses its bytes; none while it is
    // still incomplete.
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

    void serve()
    {
        while (wait_readable(m_listener)) {
            int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            std::string buffer;
            char chunk[65536];
            while (wait_readable(connection)) {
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
            ::close(connection);
        }
    }

    Handler m_handler;
    mutable std::mutex m_mutex;
    std::vector<std::vector<std::string>> m_commands;
    int m_listener { -1 };
    uint16_t m_port { 0 };
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

} // namespace velmora::testing
