/*
 * Writes a handler's answer straight to the socket, or hands it to a LaterAnswer that passes it
 * through the call's deliver function. Every path calls CallState::take_answer first, so the first
 * answer ends the call's count among its caller's and LaterAnswer drops any that follow. answer
 * sends a whole answer, begin and write stream one, and keeps_connection tells the server
 * afterwards whether the connection can carry another request.
 */
#include "http_server/http_exchange.h"

#include "http_server/call_state.h"
#include "http_server/http_limits.h"

#include <boost/beast/http/status.hpp>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace velmora {

std::string answer_head(unsigned status, HttpHeaders const& headers, std::optional<uint64_t> length, bool keep_connection)
{
    // The standard reason phrase for the status, e.g. 404 gives "HTTP/1.1 404 Not Found".
    auto reason = boost::beast::http::obsolete_reason(boost::beast::http::int_to_status(status));
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason.data(), reason.size()) + "\r\n";
    for (auto const& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    // Without a length the body runs until the connection closes, so no Content-Length is sent.
    if (length)
        head += "Content-Length: " + std::to_string(*length) + "\r\n";
    head += keep_connection ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return head;
}

LaterAnswer::LaterAnswer(std::shared_ptr<CallState> call)
    : m_call(std::move(call))
{
}

void LaterAnswer::answer(HttpAnswer answer) const
{
    // Only the first answer passes take_answer; any later one is dropped here.
    if (m_call->take_answer())
        m_call->deliver(std::move(answer));
}

std::stop_token LaterAnswer::caller_gone() const
{
    return m_call->gone.get_token();
}

HttpExchange::HttpExchange(int socket, bool head_only, bool keep_connection, std::shared_ptr<CallState> call,
    CallerCalls* calls)
    : m_socket(socket)
    , m_head_only(head_only)
    , m_keep(keep_connection)
    , m_call(std::move(call))
    , m_calls(calls)
{
}

LaterAnswer HttpExchange::answer_later()
{
    m_later = true;
    return LaterAnswer(m_call);
}

std::stop_token HttpExchange::caller_gone() const
{
    return m_call->gone.get_token();
}

bool HttpExchange::count_caller(std::string const& caller)
{
    // Without a CallerCalls the server bounds no caller, so the call is allowed.
    return !m_calls || m_call->count(*m_calls, caller);
}

bool HttpExchange::send(std::string_view bytes)
{
    while (!bytes.empty() && !m_failed) {
        // MSG_DONTWAIT keeps each send from blocking; MSG_NOSIGNAL turns a closed peer into an
        // error rather than a SIGPIPE.
        auto sent = ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd writable { m_socket, POLLOUT, 0 };
            // A full socket waits up to answer_write_time (5 s) for room. A timeout or any other
            // error marks the exchange failed, and every later send returns false at once.
            int ready = ::poll(&writable, 1, static_cast<int>(std::chrono::milliseconds(answer_write_time).count()));
            if (ready > 0 || (ready < 0 && errno == EINTR))
                continue;
        }
        m_failed = true;
    }
    return !m_failed;
}

void HttpExchange::answer(HttpAnswer const& answer)
{
    // The call stops counting among its caller's before the caller can learn its answer.
    (void)m_call->take_answer();
    m_begun = true;
    m_left = 0;
    auto head = answer_head(answer.status, answer.headers, answer.body.size(), m_keep);
    // A HEAD answer carries the body's length but none of its bytes.
    if (m_head_only)
        return (void)send(head);
    // One write for a small answer; a large body goes from where it lies.
    if (answer.body.size() <= (size_t(64) << 10)) {
        head += answer.body;
        send(head);
    } else if (send(head)) {
        send(answer.body);
    }
}

bool HttpExchange::begin(unsigned status, HttpHeaders const& headers, std::optional<uint64_t> length)
{
    (void)m_call->take_answer();
    m_begun = true;
    m_left = length;
    // With no length the end of the body is the close, so the connection cannot be kept.
    if (!length)
        m_keep = false;
    return send(answer_head(status, headers, length, m_keep));
}

bool HttpExchange::write(std::string_view bytes)
{
    if (m_head_only)
        return !m_failed;
    // Example: length 10 with 6 bytes written leaves 4, so a write of 8 sends only 4 and leaves 0.
    // Without a length every byte passes.
    if (m_left) {
        if (bytes.size() > *m_left)
            bytes = bytes.substr(0, static_cast<size_t>(*m_left));
        *m_left -= bytes.size();
    }
    return send(bytes);
}

// Needs something begun, no failed send, and either a head-only answer or the whole announced
// length sent; without a length, value_or(1) makes it false.
bool HttpExchange::keeps_connection() const
{
    // An answer cut short leaves the caller counting bytes that never come: the connection ends.
    return m_keep && m_begun && !m_failed && (m_head_only || m_left.value_or(1) == 0);
}

} // namespace velmora
