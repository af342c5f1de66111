#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

/// A whole answer: its status, header fields and body.
struct HttpAnswer {
    unsigned status { 200 };
    HttpHeaders headers;
    std::string body;
};

/// The answer's head as sent: status line, the given fields, the length when known and whether
/// the connection stays, then the empty line.
std::string answer_head(unsigned status, HttpHeaders const& headers, std::optional<uint64_t> length, bool keep_connection);

struct CallState;
class CallerCalls;

/// The answer to a request whose handler returned without giving it: whoever decides it gives
/// it, from any thread and without waiting, and the server's I/O thread writes it (within
/// `answer_write_time`). Until then the call holds no thread. Only the first answer counts.
class LaterAnswer {
public:
    explicit LaterAnswer(std::shared_ptr<CallState> call);

    void answer(HttpAnswer answer) const;

    /// Signalled, on the server's I/O thread, when the caller hangs up (closes its side, or the
    /// connection fails) before its answer is written. Callbacks on it must be quick.
    std::stop_token caller_gone() const;

private:
    std::shared_ptr<CallState> m_call;
};

/// The handler's side of one request: writes its answer straight to the connection's socket on
/// the handler's own thread, each write waiting at most `answer_write_time` for the caller, or
/// hands the answer on to be given later (`answer_later`).
class HttpExchange {
public:
    /// `calls` counts the calls of the callers the server knows, when it bounds them.
    HttpExchange(int socket, bool head_only, bool keep_connection, std::shared_ptr<CallState> call,
        CallerCalls* calls = nullptr);

    /// Sends a whole answer with its length.
    void answer(HttpAnswer const& answer);

    /// The handler returns without answering: the answer comes later, through the handle.
    LaterAnswer answer_later();

    /// Whether the handler handed its answer on.
    bool answers_later() const { return m_later; }

    /// Signalled when the caller hangs up before it is answered; see `LaterAnswer::caller_gone`.
    std::stop_token caller_gone() const;

    /// Counts the call among `caller`'s, for a caller the server did not know from its head (one
    /// the handler learned from the body), until it is answered: false, and the call counts for
    /// no one, when the caller holds as many as the server lets one hold, and the handler should
    /// then tell it the server is busy. True when the server bounds no caller's calls, or the call
    /// is counted already.
    bool count_caller(std::string const& caller);

    /// Starts an answer whose body follows through `write`: of `length` bytes, or, without a
    /// length, until the connection closes. False when the caller cannot be reached.
    bool begin(unsigned status, HttpHeaders const& headers, std::optional<uint64_t> length);

    /// Sends the next bytes of a begun answer's body; false when the caller cannot be reached.
    bool write(std::string_view bytes);

    /// Whether the connection can carry the next request once the handler has returned.
    bool keeps_connection() const;

    /// Whether anything of an answer has been sent.
    bool answered() const { return m_begun; }

private:
    bool send(std::string_view bytes);

    int m_socket;
    bool m_head_only;
    bool m_keep;
    std::shared_ptr<CallState> m_call;
    CallerCalls* m_calls;
    bool m_later { false };
    bool m_begun { false };
    bool m_failed { false };
    std::optional<uint64_t> m_left; // body bytes still owed, when the length was given
};

} // namespace velmora
