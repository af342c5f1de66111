#pragma once

#include "base/json.h"
#include "support/patience.h"

#include <arpa/inet.h>
#include <cstdint>
#include <map>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace velmora::testing {

/// One HTTP reply as it came off the wire.
struct RawReply {
    int status { 0 }; // 0: the connection closed without a status line
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

/// A loopback TCP connection to the bridge; sends bytes as they are, reads until the bridge
/// closes. A reply that has not come after `seconds` (by default the tests' patience: a member's
/// read through a sanitized reader on a busy machine takes tens of seconds) fails the read instead
/// of hanging the suite.
class RawConnection {
public:
    explicit RawConnection(uint16_t port, int seconds = static_cast<int>(patience.count()))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval limit { seconds, 0 };
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("connect to the bridge failed");
    }
    ~RawConnection() { ::close(m_fd); }
    RawConnection(RawConnection const&) = delete;
    RawConnection& operator=(RawConnection const&) = delete;

    /// False when the bridge stopped taking bytes: it may refuse early and close; its reply is
    /// still read.
    bool send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
        return true;
    }

    void finish_sending() { ::shutdown(m_fd, SHUT_WR); }

    int fd() const { return m_fd; }

    /// Every byte the bridge sends until it closes; throws when a read times out.
    std::string read_to_end()
    {
        std::string raw;
        char buffer[65536];
        for (;;) {
            ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                throw std::runtime_error("the bridge did not close in time");
            if (got <= 0)
                return raw;
            raw.append(buffer, static_cast<size_t>(got));
        }
    }

    /// The next line the bridge sends, without its end (an interim reply's first line, say);
    /// empty at the end of the connection.
    std::string first_line()
    {
        std::string line;
        char byte;
        while (::recv(m_fd, &byte, 1, 0) == 1 && byte != '\n')
            line += byte;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }

    /// Reads one reply: to its Content-Length, else to the end of the connection; throws when
    /// the read times out.
    RawReply read_reply()
    {
        std::string raw;
        char buffer[65536];
        while (!complete(raw)) {
            ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                throw std::runtime_error("no reply from the bridge in time");
            if (got <= 0)
                break;
            raw.append(buffer, static_cast<size_t>(got));
        }
        return parse(raw);
    }

private:
    static bool complete(std::string const& raw)
    {
        auto head_end = raw.find("\r\n\r\n");
        if (head_end == std::string::npos)
            return false;
        auto reply = parse(raw);
        auto length = reply.headers.find("content-length");
        return length != reply.headers.end() && reply.body.size() >= std::stoull(length->second);
    }

    static RawReply parse(std::string const& raw)
    {
        RawReply reply;
        auto head_end = raw.find("\r\n\r\n");
        if (raw.rfind("HTTP/1.", 0) != 0 || head_end == std::string::npos)
            return reply;
        reply.status = std::stoi(raw.substr(9, 3));
        size_t line = raw.find("\r\n") + 2;
        while (line < head_end) {
            auto next = raw.find("\r\n", line);
            auto colon = raw.find(':', line);
            std::string name = raw.substr(line, colon - line);
            for (auto& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            reply.headers[name] = raw.substr(colon + 2, next - colon - 2);
            line = next + 2;
        }
        reply.body = raw.substr(head_end + 4);
        return reply;
    }

    int m_fd { -1 };
};

/// Sends `request` as it is on a fresh connection and reads the whole reply.
inline RawReply raw_exchange(uint16_t port, std::string_view request)
{
    RawConnection connection(port);
    connection.send(request);
    return connection.read_reply();
}

/// A member request the way the crew server sends it: HTTP/1.0, closed after the reply.
inline std::string member_request(std::string_view method, std::string_view target, std::string_view body,
    std::string_view fields = {})
{
    return std::string(method) + " " + std::string(target) + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + std::string(fields)
        + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"
        + std::string(body);
}

inline std::string get_request(std::string_view target)
{
    return "GET " + std::string(target) + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
}

} // namespace velmora::testing
