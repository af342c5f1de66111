#pragma once

#include <cstdint>
#include <optional>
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

/// The handler's side of one request: writes its answer straight to the connection's socket on
/// the handler's own thread, each write waiting at most `answer_write_time` for the caller.
class HttpExchange {
public:
    HttpExchange(int socket, bool head_only, bool keep_connection);

    /// The connection's socket, to watch for the caller hanging up; never read from or closed.
    int socket() const { return m_socket; }

    /// Sends a whole answer with its length.
    void answer(HttpAnswer const& answer);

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
    bool m_begun { false };
    bool m_failed { false };
    std::optional<uint64_t> m_left; // body bytes still owed, when the length was given
};

} // namespace velmora
