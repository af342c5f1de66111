#pragma once

#include "http_server/http_exchange.h"
#include "http_server/http_limits.h"
#include "http_server/http_request.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

/// Whether a caller proved in its head who it is (a credential the server checked there). A
/// proven caller's body is never kept waiting behind bodies of callers that did not.
enum class Caller {
    Unproven,
    Proven,
};

/// What one proven caller (one key) may hold at once, so that no caller's flood keeps another
/// one's request unread or costs the server without bound: bodies being read or held by their
/// handlers, their bytes, bodies waiting, unread, for room, and calls open in any state, from
/// the head to the answer (waiting for room, being read, being handled, or handed on to be
/// answered later). A body past the waiting ones, or a call past the calls, is answered busy
/// (503) at once.
struct CallerRoom {
    size_t bodies;
    size_t bytes;
    size_t waiting;
    size_t calls;
};

/// What a server makes of a request's head, before any byte of its body is read.
struct HeadVerdict {
    enum class Kind {
        Read, // read the body, at most `body_limit` bytes, then handle the request
        Skip, // handle the request without reading its body; the connection ends after the answer
        Refuse, // send `refusal` at once; the connection ends without the body being read
    };
    Kind kind { Kind::Read };
    size_t body_limit { 0 };
    Caller caller { Caller::Unproven };
    // Who a proven caller is: its bodies share the room of `HttpServerSettings::caller_room`.
    std::string caller_key;
    HttpAnswer refusal;

    static HeadVerdict read(size_t body_limit) { return { Kind::Read, body_limit, Caller::Unproven, {}, {} }; }
    static HeadVerdict read_proven(size_t body_limit, std::string caller_key)
    {
        return { Kind::Read, body_limit, Caller::Proven, std::move(caller_key), {} };
    }
    static HeadVerdict skip() { return { Kind::Skip, 0, Caller::Unproven, {}, {} }; }
    static HeadVerdict refuse(HttpAnswer answer) { return { Kind::Refuse, 0, Caller::Unproven, {}, std::move(answer) }; }
};

struct HttpServerSettings {
    /// Open connections at most; see `server_connection_limit`.
    size_t connection_limit { 256 };
    /// Bytes of bodies held at once; see `request_bodies_held_limit`.
    size_t body_bytes_limit { request_bodies_held_limit };
    /// How long a body waits for room before its caller is answered 503; see `body_room_wait`.
    std::chrono::milliseconds body_room_wait { velmora::body_room_wait };
    /// Whether proven callers' bodies wait for room as long as it takes instead (a server whose
    /// one proven caller makes few calls of its own, such as the page host's page).
    bool proven_callers_wait { false };
    /// What each proven caller may hold at once; none: no bound of its own. Keys should name
    /// callers the server's owner knows, since each may also hold one small body beside the room.
    std::optional<CallerRoom> caller_room;
    /// Judges a head, on the server's I/O thread: quick, and never waits.
    std::function<HeadVerdict(HttpHead const&)> judge_head;
    /// The server's own refusals, by status: a head it could not read (400, 414 or 431), a body
    /// past its bound (413), no room or no thread to handle a request with (503).
    std::function<HttpAnswer(unsigned status)> plain_refusal;
    /// Handles a request read whole, on a thread of its own; may take as long as it needs, or
    /// return at once and have the answer given later (`HttpExchange::answer_later`). Meanwhile
    /// the I/O thread watches the connection and tells the handler when the caller hangs up.
    std::function<void(HttpRequest request, HttpExchange& exchange)> handle;
};

/// An HTTP/1 server on a listening socket. One I/O thread (the one in `run`) accepts
/// connections and reads every request's head and body without a thread per connection,
/// within the bounds and deadlines of `http_limits.h`; each request read is handled on a
/// thread of its own, which may hand the answer on and end (the call then holds no thread, and
/// the I/O thread writes the answer when it comes). Past the connection limit, the connection
/// that has waited longest for its request to arrive makes room (one being handled or awaiting
/// its answer never does); when every open connection is, new ones wait in the listening
/// socket's queue. Bodies held at once stay within `body_bytes_limit`, each proven caller's
/// within its `caller_room`, and each proven caller may hold one small body beside them; one
/// that finds no room within `body_room_wait` is answered 503 unread. A caller that hangs up
/// while its request is handled or awaits its answer is seen on the I/O thread
/// (`HttpExchange::caller_gone`).
class HttpServer {
public:
    /// Takes over `listening_socket`.
    HttpServer(int listening_socket, HttpServerSettings settings);
    ~HttpServer();
    HttpServer(HttpServer const&) = delete;
    HttpServer& operator=(HttpServer const&) = delete;

    /// Serves until `stop`.
    void run();

    /// Stops accepting, closes every connection, waits for the handlers to return and ends
    /// `run`. Any thread but a handler's.
    void stop();

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

/// The connection limit for each of the application's two servers: a quarter of the descriptors
/// left beside a reserve for everything else the application opens, at most 1024 (so that the
/// heads they may hold at once stay within 64 MiB).
size_t server_connection_limit();

/// A socket listening on 127.0.0.1 at a port the system chooses, or -1; `port` is set.
int listen_on_loopback(int& port);

} // namespace velmora
