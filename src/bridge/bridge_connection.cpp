#include "bridge/bridge_connection.h"

#include "bridge/json_route.h"
#include "bridge/request_head.h"

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {
namespace {

bool wait_for(int socket, short events, std::chrono::milliseconds timeout)
{
    for (;;) {
        pollfd ready { socket, events, 0 };
        int count = ::poll(&ready, 1, static_cast<int>(timeout.count()));
        if (count < 0 && errno == EINTR)
            continue;
        return count > 0;
    }
}

void numeric_address(sockaddr_storage const& address, socklen_t length, std::string& ip, int& port)
{
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr const*>(&address), length, host, sizeof host, service, sizeof service,
            NI_NUMERICHOST | NI_NUMERICSERV)
        != 0)
        return;
    ip = host;
    port = std::atoi(service);
}

// A caller that has closed its side shows as a readable socket with nothing to read.
bool peer_still_there(int socket)
{
    if (!wait_for(socket, POLLIN, std::chrono::milliseconds(0)))
        return true;
    char byte;
    ssize_t got;
    do
        got = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    return got > 0;
}

// The library's view of one request on the connection: first the bytes already read (the head
// and whatever followed it), then the socket. Until the library has read the head, it gets at
// most the head's bound in all, whatever it makes of the bytes.
class HeadBoundedStream final : public httplib::Stream {
public:
    HeadBoundedStream(int socket, std::string read_ahead, ConnectionSettings const& settings)
        : m_socket(socket)
        , m_read_ahead(std::move(read_ahead))
        , m_settings(settings)
    {
    }

    bool is_readable() const override
    {
        return m_offset < m_read_ahead.size() || wait_for(m_socket, POLLIN, m_settings.read_timeout);
    }

    // As the library's own stream does: nothing is written to a caller that has closed its
    // side, which is how a caller that gives up mid-request is told from one that waits.
    bool is_writable() const override
    {
        return wait_for(m_socket, POLLOUT, m_settings.write_timeout) && peer_still_there(m_socket);
    }

    ssize_t read(char* into, size_t size) override
    {
        if (m_in_head) {
            size = std::min(size, request_head_limit - m_head_bytes);
            if (size == 0) {
                m_head_cut = true;
                return -1;
            }
        }
        ssize_t got = 0;
        if (m_offset < m_read_ahead.size()) {
            got = static_cast<ssize_t>(std::min(size, m_read_ahead.size() - m_offset));
            std::memcpy(into, m_read_ahead.data() + m_offset, static_cast<size_t>(got));
            m_offset += static_cast<size_t>(got);
        } else {
            if (!is_readable())
                return -1;
            do
                got = ::recv(m_socket, into, size, 0);
            while (got < 0 && errno == EINTR);
        }
        if (m_in_head && got > 0)
            m_head_bytes += static_cast<size_t>(got);
        return got;
    }

    ssize_t write(char const* from, size_t size) override
    {
        if (!is_writable())
            return -1;
        ssize_t sent;
        do
            sent = ::send(m_socket, from, size, MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        return sent;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address {};
        socklen_t length = sizeof address;
        if (::getpeername(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            numeric_address(address, length, ip, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address {};
        socklen_t length = sizeof address;
        if (::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            numeric_address(address, length, ip, port);
    }

    socket_t socket() const override { return m_socket; }

    void head_read() { m_in_head = false; }

    // The library asked for more head than was bounded: the connection ends after this request.
    bool head_cut() const { return m_head_cut; }

    // The request's body is left unread: nothing after it can be told from it.
    void end_after_answer() { m_ends = true; }
    bool ends() const { return m_ends; }

    // What came after this request (a caller may send its next request without waiting).
    std::string take_unread() { return m_read_ahead.substr(m_offset); }

private:
    int m_socket;
    std::string m_read_ahead;
    size_t m_offset { 0 };
    ConnectionSettings const& m_settings;
    bool m_in_head { true };
    size_t m_head_bytes { 0 };
    bool m_head_cut { false };
    bool m_ends { false };
};

void send_all(int socket, std::string_view bytes, std::chrono::milliseconds write_timeout)
{
    while (!bytes.empty() && wait_for(socket, POLLOUT, write_timeout)) {
        auto sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
}

// Shuts the socket for writing, so the caller knows the answer is complete, then reads and
// drops what the caller still sends: closing a socket with unread bytes makes the kernel reset
// the connection, and a reset can throw away an answer the caller has not read yet.
void drain_then_close_for_writing(int socket)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto quiet_limit = std::chrono::milliseconds(2000);
    constexpr auto drain_limit = std::chrono::seconds(10);
    ::shutdown(socket, SHUT_WR);
    auto give_up = Clock::now() + drain_limit;
    char dropped[65536];
    while (Clock::now() < give_up) {
        if (!wait_for(socket, POLLIN, quiet_limit))
            return;
        auto got = ::recv(socket, dropped, sizeof dropped, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return;
    }
}

void answer_head_too_long(int socket, std::chrono::milliseconds write_timeout)
{
    auto body = bridge_reply_json(request_too_long(request_head_limit));
    send_all(socket,
        "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n"
        "Content-Type: text/plain; charset=UTF-8\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\n\r\n" + body,
        write_timeout);
    drain_then_close_for_writing(socket);
}

} // namespace

void serve_connection(int socket, ConnectionSettings const& settings, RefusesBody const& refuses_body,
    ProcessRequest const& process)
{
    std::string read_ahead;
    for (size_t left = settings.requests; left > 0; --left) {
        if (read_ahead.empty() && !wait_for(socket, POLLIN, settings.keep_alive_wait))
            break;
        auto head = read_request_head(socket, read_ahead, settings.read_timeout);
        if (head == HeadRead::Nothing)
            break;
        if (head == HeadRead::TooLong) {
            answer_head_too_long(socket, settings.write_timeout);
            break;
        }
        HeadBoundedStream stream(socket, std::move(read_ahead), settings);
        bool connection_closed = false;
        bool go_on = process(stream, left == 1, connection_closed, [&](httplib::Request& request) {
            stream.head_read();
            if (refuses_body(request))
                stream.end_after_answer();
        });
        if (stream.ends()) {
            drain_then_close_for_writing(socket);
            break;
        }
        read_ahead = stream.take_unread();
        if (!go_on || connection_closed || stream.head_cut())
            break;
    }
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

} // namespace velmora
