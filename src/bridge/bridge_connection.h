#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace httplib {
class Stream;
struct Request;
}

namespace velmora {

/// How long a connection may idle and how many requests it may carry (the HTTP library's own
/// settings, which it keeps to itself).
struct ConnectionSettings {
    size_t requests { 5 };
    std::chrono::milliseconds keep_alive_wait { 5000 };
    std::chrono::milliseconds read_timeout { 5000 };
    std::chrono::milliseconds write_timeout { 5000 };
};

/// The HTTP library's answer to one request read from `stream`: false when the connection is
/// to end. `connection_closed` is set when the request asked for the end; `head_read` runs
/// once the request's head is read, before its body.
using ProcessRequest = std::function<bool(httplib::Stream& stream, bool close_connection, bool& connection_closed,
    std::function<void(httplib::Request&)> const& head_read)>;

/// Whether a request, its head read, is answered without its body being read.
using RefusesBody = std::function<bool(httplib::Request const&)>;

/// Serves the requests of one accepted connection, then closes it. Each request's head is read
/// here first, at most `request_head_limit` bytes: the HTTP library holds a line whole while it
/// looks for its end, and is handed only a head that has ended (or all that came before the
/// caller paused). A longer head is answered 431. A request whose body is refused, and one
/// with a longer head, end the connection: what the caller still sends is dropped unread, and
/// the connection closes once the caller stops, pauses or has had its time.
void serve_connection(int socket, ConnectionSettings const& settings, RefusesBody const& refuses_body,
    ProcessRequest const& process);

} // namespace velmora
