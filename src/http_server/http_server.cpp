#include "http_server/http_server.h"

#include "http_server/call_state.h"
#include "http_server/caller_calls.h"
#include "http_server/http_limits.h"
#include "http_server/request_parser.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace velmora {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// A connection that ends after its answer drops what its caller still sends until the caller
// stops, pauses this long or has had the whole time: closing on unread bytes would reset the
// connection and could throw away the answer before the caller has read it.
constexpr auto drain_pause = std::chrono::seconds(2);
constexpr auto drain_time = std::chrono::seconds(10);

// Past the connection limit, a connection makes room for a new one only once it has waited this
// long for its request: one that is merely not read yet stays.
constexpr auto room_after = std::chrono::seconds(1);

// What the first read of a request takes at most; the parser's own reads follow.
constexpr size_t first_read_bytes = 1024;
// What one read of a body takes at most.
constexpr size_t body_read_bytes = size_t(64) << 10;

class Connection;

// Where a body's share is counted: the room for all bodies, or beside it as its proven caller's
// one small body.
enum class BodyRoom {
    None,
    Shared,
    Small,
};

// What a body counts among those held, and whose it is.
struct BodyShare {
    Caller caller { Caller::Unproven };
    std::string key; // a proven caller's
    size_t bytes { 0 };
};

} // namespace

struct HttpServer::Core : std::enable_shared_from_this<HttpServer::Core> {
    explicit Core(HttpServerSettings given)
        : settings(std::move(given))
    {
        if (settings.caller_room)
            calls.emplace(settings.caller_room->calls);
    }

    net::io_context io { 1 };
    net::executor_work_guard<net::io_context::executor_type> keep_running { io.get_executor() };
    tcp::acceptor acceptor { io };
    net::steady_timer accept_retry { io };
    HttpServerSettings settings;
    // The calls each proven caller holds open, when the server bounds them.
    std::optional<CallerCalls> calls;

    // The I/O thread's own: every open connection, and those whose request is still arriving
    // (or that are ending), longest waiting first.
    std::list<Connection*> connections;
    std::list<Connection*> waiting;
    size_t open { 0 };
    bool accept_paused { false }; // until a connection ends or waits for its request
    bool accept_delayed { false }; // until the longest waiting connection may make room
    bool stopping { false };
    // What ending connections drop lands here; only the I/O thread reads into it.
    std::array<char, 65536> dropped {};
    // The bytes of bodies being read or held by their handlers: in the shared room (and of
    // those, unproven callers'), and each proven caller's, with its small body beside the shared
    // room. The connections whose body waits, unread, for room, first come first, proven
    // callers' apart and first. The I/O thread's own.
    size_t body_bytes_held { 0 };
    size_t unproven_bytes_held { 0 };
    struct CallerHold {
        size_t bodies { 0 };
        size_t bytes { 0 };
        size_t waiting { 0 };
        bool small { false };
    };
    std::unordered_map<std::string, CallerHold> caller_holds; // proven callers' that hold or wait
    std::deque<Connection*> proven_waiting;
    std::deque<Connection*> unproven_waiting;

    // Whether a proven caller holds all its own room allows, so its next body waits whatever
    // room the server has.
    bool caller_full(BodyShare const& share) const
    {
        if (share.caller != Caller::Proven || !settings.caller_room)
            return false;
        auto found = caller_holds.find(share.key);
        if (found == caller_holds.end())
            return false;
        auto const& hold = found->second;
        return hold.bodies >= settings.caller_room->bodies || hold.bytes + share.bytes > settings.caller_room->bytes;
    }

    // The room a body gets now, if any; one `behind_others` leaves the shared room to the bodies
    // waiting before it.
    BodyRoom room_for(BodyShare const& share, bool behind_others) const
    {
        if (caller_full(share))
            return BodyRoom::None;
        auto limit = settings.body_bytes_limit;
        bool shared = body_bytes_held == 0
            || (body_bytes_held + share.bytes <= limit
                && (share.caller == Caller::Proven || unproven_bytes_held + share.bytes <= limit / 2));
        if (shared && !behind_others)
            return BodyRoom::Shared;
        if (share.caller == Caller::Proven && share.bytes <= small_request_body) {
            auto found = caller_holds.find(share.key);
            if (found == caller_holds.end() || !found->second.small)
                return BodyRoom::Small;
        }
        return BodyRoom::None;
    }
    // Whether a body of `caller` would come after bodies waiting for the shared room (a body
    // waiting only because its own caller holds all it may is no one else's concern).
    bool behind_waiting(Caller caller) const;
    // Whether a proven caller has as many bodies waiting as it may.
    bool caller_waits_enough(BodyShare const& share) const
    {
        if (share.caller != Caller::Proven || !settings.caller_room)
            return false;
        auto found = caller_holds.find(share.key);
        return found != caller_holds.end() && found->second.waiting >= settings.caller_room->waiting;
    }
    void take_room(BodyRoom room, BodyShare const& share);
    void body_given_back(BodyRoom room, BodyShare const& share);
    void start_waiting_bodies();
    void start_waiting(Connection* connection);
    void stop_waiting(Connection* connection);
    void stop_waiting_quietly(Connection* connection);
    void forget_caller_if_idle(std::string const& key);

    std::mutex handlers_mutex;
    std::condition_variable handlers_done;
    size_t handlers { 0 };

    void accept_next();
    void room_made();

    void handler_started()
    {
        std::lock_guard lock(handlers_mutex);
        ++handlers;
    }
    void handler_finished()
    {
        // Notified under the lock: `stop` may go on to destroy the server once it sees none.
        std::lock_guard lock(handlers_mutex);
        --handlers;
        handlers_done.notify_all();
    }
};

namespace {

class Connection final : public std::enable_shared_from_this<Connection> {
public:
    Connection(HttpServer::Core& core, tcp::socket socket)
        : m_core(core)
        , m_stream(std::move(socket))
        , m_room_wait(core.io)
    {
    }

    // Since when the connection waits for its request to arrive (or for its end).
    Clock::time_point waiting_since() const { return m_waiting_since; }

    void start()
    {
        m_listed_at = m_core.connections.insert(m_core.connections.end(), this);
        beast::error_code ignored;
        m_stream.socket().set_option(tcp::no_delay(true), ignored);
        wait_for_request();
    }

    // Ends the connection at once. I/O thread; never while a handler writes to it.
    void close()
    {
        if (m_closed)
            return;
        m_closed = true;
        set_waiting(false);
        if (std::exchange(m_awaiting_room, false)) {
            m_room_wait.cancel();
            m_core.stop_waiting(this);
        }
        if (std::exchange(m_share_held, false))
            m_core.body_given_back(m_room, m_share);
        m_claim.reset();
        // A call that awaits its answer can no longer be answered: for its handler, its caller
        // is gone.
        if (auto call = std::exchange(m_call, {}))
            call->gone.request_stop();
        m_core.connections.erase(m_listed_at);
        // Held to the end of this: the connection may end with it.
        auto self = std::exchange(m_self, {});
        m_stream.close();
        --m_core.open;
        m_core.room_made();
    }

    // The server is stopping: a connection being handled is only shut, so that its handler's
    // writes fail; it closes once the handler has returned.
    void stop_serving()
    {
        if (!m_handling)
            return close();
        ::shutdown(m_stream.socket().native_handle(), SHUT_RDWR);
    }

    // The answer a handler handed on, now given (I/O thread). It is written once the handler
    // has returned; one for a call no longer awaited is dropped.
    void later_answer(CallState const* call, HttpAnswer answer)
    {
        if (m_closed || m_call.get() != call)
            return;
        if (m_handling) {
            m_early_answer = std::move(answer);
            return;
        }
        if (m_awaiting_later)
            write_later(std::move(answer));
    }

private:
    void set_waiting(bool on)
    {
        if (on == m_waiting)
            return;
        m_waiting = on;
        if (!on)
            return m_core.waiting.erase(m_waiting_at), void();
        m_waiting_at = m_core.waiting.insert(m_core.waiting.end(), this);
        m_waiting_since = Clock::now();
        m_core.room_made();
    }

    void wait_for_request()
    {
        if (m_requests_left == 0)
            return end();
        set_waiting(true);
        m_parser.emplace();
        m_head_bytes = 0;
        if (m_buffer.size() > 0)
            return read_head(Clock::now());
        m_stream.expires_after(request_idle_limit);
        m_stream.async_read_some(m_buffer.prepare(first_read_bytes), [self = shared_from_this()](beast::error_code error, size_t got) {
            if (self->m_closed)
                return;
            if (error)
                return self->close();
            self->m_buffer.commit(got);
            self->read_head(Clock::now());
        });
    }

    // The head is handed to the parser as it comes; the parser takes whole lines as they end,
    // so its own header limit sees only what it has not taken yet, and the bound on the head's
    // bytes is kept here over all of them.
    void read_head(Clock::time_point first_byte)
    {
        if (m_buffer.size() > 0) {
            beast::error_code error;
            auto used = m_parser->put(m_buffer.data(), error);
            m_head_bytes += used;
            m_buffer.consume(used);
            if (!error && m_parser->is_header_done())
                return judge_head(false);
            if (RequestParser::length_beyond_any_size(error) && !m_parser->head().method.empty())
                return judge_head(true);
            if (error && error != http::error::need_more)
                return answer_then_end(m_core.settings.plain_refusal(m_parser->refusal_status(error)));
            if (m_head_bytes + m_buffer.size() >= request_head_limit)
                return answer_then_end(m_core.settings.plain_refusal(431));
        }
        m_stream.expires_at(first_byte + request_head_time);
        m_stream.async_read_some(m_buffer.prepare(beast::read_size(m_buffer, request_head_limit)),
            [self = shared_from_this(), first_byte](beast::error_code error, size_t got) {
                if (self->m_closed)
                    return;
                if (error)
                    return self->close();
                self->m_buffer.commit(got);
                self->read_head(first_byte);
            });
    }

    void judge_head(bool length_beyond_any_size)
    {
        auto& head = m_parser->head();
        if (length_beyond_any_size) {
            head.content_length = UINT64_MAX;
            head.keep_alive = false;
        }
        auto verdict = m_core.settings.judge_head(head);
        if (verdict.kind == HeadVerdict::Kind::Refuse)
            return answer_then_end(verdict.refusal);
        if (verdict.kind == HeadVerdict::Kind::Skip)
            return hand_over(true);
        if (length_beyond_any_size || head.content_length.value_or(0) > verdict.body_limit)
            return answer_then_end(m_core.settings.plain_refusal(length_beyond_any_size ? 400 : 413));
        m_body_limit = verdict.body_limit;
        m_share = { verdict.caller, std::move(verdict.caller_key), head.has_body() ? head.content_length.value_or(verdict.body_limit) : 0 };
        // A proven caller's request has arrived: its connection no longer makes room for new
        // ones while its body waits or is read (what one caller holds is bounded by its own
        // room), so the page's call that waits its turn is never dropped for a stranger.
        if (m_share.caller == Caller::Proven)
            set_waiting(false);
        // Every call of a proven caller counts among its own from here until it is answered,
        // whatever it waits for; one past its calls is told at once that the server is busy.
        if (m_share.caller == Caller::Proven && m_core.calls) {
            m_claim = m_core.calls->claim(m_share.key);
            if (!m_claim)
                return answer_then_end(m_core.settings.plain_refusal(503));
        }
        if (m_share.bytes == 0)
            return start_body(BodyRoom::None);
        if (auto room = m_core.room_for(m_share, m_core.behind_waiting(m_share.caller)); room != BodyRoom::None)
            return start_body(room);
        // A caller with as many bodies waiting as it may is told at once to come again: what
        // it keeps open costs others nothing.
        if (m_core.caller_waits_enough(m_share))
            return answer_then_end(m_core.settings.plain_refusal(503));
        wait_for_room();
    }

    // A body is read only once there is room for it beside those already held; until then it
    // stays in the caller's socket. A caller that cannot be read within the wait is told the
    // server is busy, so that no one waits without end behind bodies that others hold; a proven
    // caller of a server that says so waits its turn instead.
    void wait_for_room()
    {
        m_stream.expires_never();
        m_awaiting_room = true;
        m_core.start_waiting(this);
        await_room();
    }

    // The wait also keeps the connection alive: nothing else of it is pending meanwhile. A body
    // that waits only behind its own caller's bodies keeps nobody else waiting, and waits on
    // until they are let go (each within its handler or the least rate), however long its
    // caller holds them.
    void await_room()
    {
        if (m_share.caller == Caller::Proven && m_core.settings.proven_callers_wait)
            m_room_wait.expires_at(net::steady_timer::time_point::max());
        else
            m_room_wait.expires_after(m_core.settings.body_room_wait);
        m_room_wait.async_wait([self = shared_from_this()](beast::error_code error) {
            if (error || self->m_closed || !self->m_awaiting_room)
                return;
            if (self->m_core.caller_full(self->m_share))
                return self->await_room();
            self->m_awaiting_room = false;
            self->m_core.stop_waiting(self.get());
            self->answer_then_end(self->m_core.settings.plain_refusal(503));
        });
    }

public:
    BodyShare const& share() const { return m_share; }

    // Counts the body's share in `room`, and reads it.
    void start_body(BodyRoom room)
    {
        if (std::exchange(m_awaiting_room, false)) {
            m_room_wait.cancel();
            // What the head was judged on may have changed while the body waited (a caller no
            // longer welcome): judged again before a byte of the body is asked for or read.
            auto again = m_core.settings.judge_head(m_parser->head());
            if (again.kind == HeadVerdict::Kind::Refuse)
                return answer_then_end(again.refusal);
        }
        if (room != BodyRoom::None) {
            m_core.take_room(room, m_share);
            m_room = room;
            m_share_held = true;
        }
        m_body_wire_bytes = 0;
        auto const& head = m_parser->head();
        m_parser->take_body_within(m_body_limit);
        auto expect = head.fields.find("Expect");
        if (!expect || !head.has_body() || head.version < 11)
            return read_body(Clock::now());
        // The caller waits for leave before it sends its body.
        static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
        m_stream.expires_after(answer_write_time);
        net::async_write(m_stream, net::buffer(go_on.data(), go_on.size()), [self = shared_from_this()](beast::error_code error, size_t) {
            if (self->m_closed)
                return;
            if (error)
                return self->close();
            self->read_body(Clock::now());
        });
    }

private:
    // The body is handed to the parser as it comes, and every byte of it on the wire counts
    // against its bound from the first: Beast's parser holds a chunk line (its extensions too)
    // or the trailer whole before it takes any of it, and bounds neither. What it has not taken
    // yet may not pass the head's bound; the body's bytes with that and its framing may not
    // pass the body's. The body must keep up a least rate after a grace: by each moment,
    // `body_least_rate` bytes a second of the time past the grace. The next bytes are due by
    // the moment the bytes so far stop being enough.
    void read_body(Clock::time_point start)
    {
        while (m_buffer.size() > 0 && !m_parser->is_done()) {
            beast::error_code error;
            auto used = m_parser->put(m_buffer.data(), error);
            m_body_wire_bytes += used;
            m_buffer.consume(used);
            if (error == http::error::body_limit)
                return answer_then_end(m_core.settings.plain_refusal(413));
            if (error == http::error::need_more)
                break;
            if (error)
                return close();
            if (used == 0)
                break;
        }
        if (m_parser->is_done())
            return hand_over(false);
        if (m_body_wire_bytes + m_buffer.size() > m_body_limit)
            return answer_then_end(m_core.settings.plain_refusal(413));
        if (m_buffer.size() >= request_head_limit)
            return answer_then_end(m_core.settings.plain_refusal(431));
        auto arrived = m_body_wire_bytes + m_buffer.size();
        auto owed = std::chrono::microseconds(static_cast<int64_t>(arrived * 1'000'000 / body_least_rate));
        m_stream.expires_at(start + body_grace + owed);
        m_stream.async_read_some(m_buffer.prepare(body_read_bytes), [self = shared_from_this(), start](beast::error_code error, size_t got) {
            if (self->m_closed)
                return;
            if (error)
                return self->close();
            self->m_buffer.commit(got);
            self->read_body(start);
        });
    }

    void hand_over(bool ends_after)
    {
        set_waiting(false);
        m_handling = true;
        --m_requests_left;
        auto request = m_parser->take();
        if (std::exchange(m_share_held, false)) {
            request.body_hold = BodyHold([core = m_core.shared_from_this(), room = m_room, share = m_share] {
                net::post(core->io, [core, room, share] { core->body_given_back(room, share); });
            });
        }
        if (m_share.caller == Caller::Proven)
            request.caller_key = m_share.key;
        m_parser.reset();
        m_buffer.shrink_to_fit();
        bool keep = !ends_after && request.head.keep_alive && m_requests_left > 0;
        bool head_only = request.head.method == "HEAD";
        int socket = m_stream.socket().native_handle();
        auto core = m_core.shared_from_this();
        auto call = std::make_shared<CallState>();
        call->claim = std::exchange(m_claim, {});
        call->deliver = [weak_core = std::weak_ptr(core), self = weak_from_this(), given = call.get()](HttpAnswer answer) {
            if (auto alive = weak_core.lock()) {
                net::post(alive->io, [self, given, answer = std::move(answer)]() mutable {
                    if (auto connection = self.lock())
                        connection->later_answer(given, std::move(answer));
                });
            }
        };
        core->handler_started();
        try {
            std::thread([core, self = shared_from_this(), call, request = std::move(request), socket, head_only, keep]() mutable {
                bool next = false;
                bool later = false;
                {
                    HttpExchange exchange(socket, head_only, keep, call, core->calls ? &*core->calls : nullptr);
                    // The edge of the handler's thread: nothing may escape into the server.
                    try {
                        core->settings.handle(std::move(request), exchange);
                    } catch (std::exception const& error) {
                        std::fprintf(stderr, "http server: %s\n", error.what());
                        if (exchange.answers_later())
                            LaterAnswer(call).answer({ 500, {}, {} });
                        else if (!exchange.answered())
                            exchange.answer({ 500, {}, {} });
                    }
                    next = exchange.keeps_connection();
                    later = exchange.answers_later();
                }
                net::post(core->io, [self, next, later] { self->handled(next, later); });
                core->handler_finished();
            }).detach();
        } catch (std::system_error const&) {
            core->handler_finished();
            m_handling = false;
            answer_then_end(m_core.settings.plain_refusal(503));
            return;
        }
        m_call = std::move(call);
        m_keep_after = keep;
        m_head_only = head_only;
        m_caller_done = false;
        watch_caller();
    }

    void handled(bool next, bool later)
    {
        m_handling = false;
        if (m_closed)
            return;
        if (m_core.stopping)
            return close();
        if (later) {
            // The call awaits its answer holding no thread of its own, watched on this thread; it
            // keeps its connection until the answer is written or the connection closes, whether
            // or not anything is pending on it meanwhile.
            m_awaiting_later = true;
            m_self = shared_from_this();
            if (m_early_answer)
                write_later(*std::exchange(m_early_answer, {}));
            return;
        }
        stop_watching();
        m_call.reset();
        if (next && !m_caller_done)
            return wait_for_request();
        end();
    }

    // Writes an answer that was handed on; the connection then carries on as after any answer.
    void write_later(HttpAnswer answer)
    {
        m_awaiting_later = false;
        auto self = std::exchange(m_self, {});
        stop_watching();
        m_call.reset();
        bool keep = m_keep_after && !m_caller_done;
        m_answer = answer_head(answer.status, answer.headers, answer.body.size(), keep);
        if (!m_head_only)
            m_answer += answer.body;
        m_stream.expires_after(answer_write_time);
        net::async_write(m_stream, net::buffer(m_answer), [self = shared_from_this(), keep](beast::error_code error, size_t) {
            if (self->m_closed)
                return;
            self->m_answer = {};
            if (error || self->m_core.stopping)
                return self->close();
            if (keep)
                return self->wait_for_request();
            self->end();
        });
    }

    // While a request is handled or awaits its answer, the connection is watched for its
    // caller hanging up, on this thread. What the caller sends ahead (its next request) is kept
    // for the parser, within a head's bound; past that the watch ends, since the caller cannot
    // be seen through it any more.
    void watch_caller()
    {
        m_watching = true;
        m_stream.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this(), round = m_watch_round](beast::error_code error) {
            if (self->m_closed || round != self->m_watch_round || error == net::error::operation_aborted)
                return;
            if (error)
                return self->caller_gone();
            self->look_at_caller();
        });
    }

    void look_at_caller()
    {
        auto held = m_buffer.size();
        if (held >= request_head_limit) {
            m_watching = false;
            return;
        }
        auto space = m_buffer.prepare(request_head_limit - held);
        auto got = ::recv(m_stream.socket().native_handle(), space.data(), space.size(), MSG_DONTWAIT);
        if (got > 0) {
            m_buffer.commit(static_cast<size_t>(got));
            return watch_caller();
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return watch_caller();
        caller_gone();
    }

    // The caller closed its side, or the connection failed: what is done for the call may stop.
    // The connection stays until the handler has returned and the answer (if any) is written.
    void caller_gone()
    {
        m_watching = false;
        m_caller_done = true;
        if (m_call)
            m_call->gone.request_stop();
    }

    void stop_watching()
    {
        if (!std::exchange(m_watching, false))
            return;
        ++m_watch_round;
        beast::error_code ignored;
        m_stream.socket().cancel(ignored);
    }

    void answer_then_end(HttpAnswer const& answer)
    {
        m_claim.reset();
        set_waiting(true);
        m_answer = answer_head(answer.status, answer.headers, answer.body.size(), false) + answer.body;
        m_stream.expires_after(answer_write_time);
        net::async_write(m_stream, net::buffer(m_answer), [self = shared_from_this()](beast::error_code error, size_t) {
            if (self->m_closed)
                return;
            self->m_answer = {};
            if (error)
                return self->close();
            self->end();
        });
    }

    // The caller learns at once that nothing more comes; what it still sends is dropped.
    void end()
    {
        set_waiting(true);
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_parser.reset();
        m_buffer.consume(m_buffer.size());
        m_buffer.shrink_to_fit();
        drop_until(Clock::now() + drain_time);
    }

    void drop_until(Clock::time_point give_up)
    {
        m_stream.expires_at(std::min(Clock::now() + drain_pause, give_up));
        m_stream.async_read_some(net::buffer(m_core.dropped), [self = shared_from_this(), give_up](beast::error_code error, size_t) {
            if (self->m_closed)
                return;
            if (error)
                return self->close();
            self->drop_until(give_up);
        });
    }

    HttpServer::Core& m_core;
    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<RequestParser> m_parser;
    std::string m_answer; // a refusal on its way
    size_t m_head_bytes { 0 }; // of the request's head, taken by the parser so far
    size_t m_body_limit { 0 }; // the most the request's body may hold
    BodyShare m_share; // what its body counts among the bodies held, and whose it is
    size_t m_body_wire_bytes { 0 }; // of the body on the wire, framing included, taken so far
    BodyRoom m_room { BodyRoom::None }; // where the share is counted
    bool m_share_held { false }; // counted held, and not yet handed to the handler
    bool m_awaiting_room { false }; // listed among the bodies waiting for room
    net::steady_timer m_room_wait; // the end of that wait
    size_t m_requests_left { requests_per_connection };
    std::optional<CallerCalls::Claim> m_claim; // the call, among its proven caller's, until handed over
    std::shared_ptr<CallState> m_call; // the request being handled or awaiting its answer
    bool m_keep_after { false }; // whether the connection may carry another request after it
    bool m_head_only { false }; // whether its answer is a head alone
    bool m_awaiting_later { false }; // its handler returned and handed the answer on
    std::shared_ptr<Connection> m_self; // keeps the connection while it awaits that answer
    std::optional<HttpAnswer> m_early_answer; // given before the handler returned
    bool m_watching { false }; // watched for the caller hanging up
    uint64_t m_watch_round { 0 }; // tells a cancelled watch's completion from the current one's
    bool m_caller_done { false }; // the caller closed its side or the connection failed
    bool m_handling { false };
    bool m_closed { false };
    bool m_waiting { false };
    Clock::time_point m_waiting_since;
    std::list<Connection*>::iterator m_listed_at;
    std::list<Connection*>::iterator m_waiting_at;
};

} // namespace

void HttpServer::Core::take_room(BodyRoom room, BodyShare const& share)
{
    if (share.caller == Caller::Proven) {
        auto& hold = caller_holds[share.key];
        ++hold.bodies;
        hold.bytes += share.bytes;
        hold.small = hold.small || room == BodyRoom::Small;
    }
    if (room == BodyRoom::Small)
        return;
    body_bytes_held += share.bytes;
    if (share.caller == Caller::Unproven)
        unproven_bytes_held += share.bytes;
}

void HttpServer::Core::body_given_back(BodyRoom room, BodyShare const& share)
{
    if (share.caller == Caller::Proven) {
        auto& hold = caller_holds[share.key];
        --hold.bodies;
        hold.bytes -= share.bytes;
        if (room == BodyRoom::Small)
            hold.small = false;
        forget_caller_if_idle(share.key);
    }
    if (room != BodyRoom::Small) {
        body_bytes_held -= share.bytes;
        if (share.caller == Caller::Unproven)
            unproven_bytes_held -= share.bytes;
    }
    start_waiting_bodies();
}

void HttpServer::Core::forget_caller_if_idle(std::string const& key)
{
    auto found = caller_holds.find(key);
    if (found != caller_holds.end() && found->second.bodies == 0 && found->second.waiting == 0)
        caller_holds.erase(found);
}

bool HttpServer::Core::behind_waiting(Caller caller) const
{
    auto waits_for_shared_room = [this](Connection const* waiting) { return !caller_full(waiting->share()); };
    if (std::any_of(proven_waiting.begin(), proven_waiting.end(), waits_for_shared_room))
        return true;
    return caller == Caller::Unproven && std::any_of(unproven_waiting.begin(), unproven_waiting.end(), waits_for_shared_room);
}

void HttpServer::Core::start_waiting(Connection* connection)
{
    auto const& share = connection->share();
    if (share.caller == Caller::Proven)
        ++caller_holds[share.key].waiting;
    (share.caller == Caller::Proven ? proven_waiting : unproven_waiting).push_back(connection);
}

// Proven callers' bodies first, in their order; a body whose own caller holds all it may is
// passed over, and one that finds no shared room keeps the shared room for itself against
// those after it (only a proven caller's small body may still start beside it). Looked over
// again from the front after each start: a start may end a connection and give room back.
void HttpServer::Core::start_waiting_bodies()
{
    if (stopping)
        return;
    for (;;) {
        Connection* next = nullptr;
        BodyRoom room = BodyRoom::None;
        bool behind_others = false;
        for (auto* queue : { &proven_waiting, &unproven_waiting }) {
            for (auto* waiting : *queue) {
                if (caller_full(waiting->share()))
                    continue;
                room = room_for(waiting->share(), behind_others);
                if (room != BodyRoom::None) {
                    next = waiting;
                    break;
                }
                behind_others = true;
            }
            if (next)
                break;
        }
        if (!next)
            return;
        stop_waiting_quietly(next);
        next->start_body(room);
    }
}

void HttpServer::Core::stop_waiting_quietly(Connection* connection)
{
    auto const& share = connection->share();
    auto& queue = share.caller == Caller::Proven ? proven_waiting : unproven_waiting;
    auto found = std::find(queue.begin(), queue.end(), connection);
    if (found == queue.end())
        return;
    queue.erase(found);
    if (share.caller == Caller::Proven) {
        --caller_holds[share.key].waiting;
        forget_caller_if_idle(share.key);
    }
}

// A body that stops waiting may have kept others behind it from the room there is.
void HttpServer::Core::stop_waiting(Connection* connection)
{
    stop_waiting_quietly(connection);
    start_waiting_bodies();
}

void HttpServer::Core::accept_next()
{
    if (stopping)
        return;
    if (open >= settings.connection_limit) {
        if (waiting.empty()) {
            // Every connection is being handled: new ones wait in the listening socket's queue.
            accept_paused = true;
            return;
        }
        auto room_at = waiting.front()->waiting_since() + room_after;
        if (room_at > Clock::now()) {
            accept_delayed = true;
            accept_retry.expires_at(room_at);
            accept_retry.async_wait([core = shared_from_this()](beast::error_code waited) {
                if (waited)
                    return;
                core->accept_delayed = false;
                core->accept_next();
            });
            return;
        }
    }
    acceptor.async_accept([core = shared_from_this()](beast::error_code error, tcp::socket socket) {
        if (core->stopping || error == net::error::operation_aborted)
            return;
        if (error) {
            // Out of descriptors or memory for a moment: try again shortly rather than spin.
            core->accept_retry.expires_after(std::chrono::milliseconds(100));
            core->accept_retry.async_wait([core](beast::error_code waited) {
                if (!waited)
                    core->accept_next();
            });
            return;
        }
        // The connection that has waited longest for its request makes room: a caller that
        // sends its request at once is read and handled long before it would be its turn.
        if (core->open >= core->settings.connection_limit && !core->waiting.empty())
            core->waiting.front()->close();
        ++core->open;
        std::make_shared<Connection>(*core, std::move(socket))->start();
        core->accept_next();
    });
}

void HttpServer::Core::room_made()
{
    if (stopping)
        return;
    if (accept_delayed && open < settings.connection_limit) {
        accept_delayed = false;
        accept_retry.cancel();
        accept_next();
    } else if (accept_paused && (open < settings.connection_limit || !waiting.empty())) {
        accept_paused = false;
        accept_next();
    }
}

HttpServer::HttpServer(int listening_socket, HttpServerSettings settings)
    : m_core(std::make_shared<Core>(std::move(settings)))
{
    m_core->acceptor.assign(tcp::v4(), listening_socket);
}

HttpServer::~HttpServer() = default;

void HttpServer::run()
{
    net::post(m_core->io, [core = m_core] { core->accept_next(); });
    m_core->io.run();
}

void HttpServer::stop()
{
    auto core = m_core;
    net::post(core->io, [core] {
        core->stopping = true;
        beast::error_code ignored;
        core->acceptor.close(ignored);
        core->accept_retry.cancel();
        for (auto it = core->connections.begin(); it != core->connections.end();)
            static_cast<Connection*>(*it++)->stop_serving();
    });
    {
        std::unique_lock lock(core->handlers_mutex);
        core->handlers_done.wait(lock, [&] { return core->handlers == 0; });
    }
    // `run` ends once every operation has completed (each was closed or cancelled above), rather
    // than at once: an operation left uncompleted keeps the server's core alive through its
    // handler, which the core's own queue holds.
    net::post(core->io, [core] { core->keep_running.reset(); });
}

size_t server_connection_limit()
{
    // Database connections, member readers' pipes, terminals, runs, the window and its files.
    constexpr rlim_t reserve = 512;
    // Each connection may hold a head of up to 64 KiB.
    constexpr rlim_t most = 1024;
    constexpr rlim_t least = 16;
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return least;
    if (limit.rlim_cur == RLIM_INFINITY)
        return most;
    auto left = limit.rlim_cur > reserve ? limit.rlim_cur - reserve : 0;
    return static_cast<size_t>(std::clamp(left / 4, least, most));
}

int listen_on_loopback(int& port)
{
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket, SOMAXCONN) != 0
        || ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(socket);
        return -1;
    }
    port = ntohs(address.sin_port);
    return socket;
}

} // namespace velmora
