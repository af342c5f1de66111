#pragma once

#include "base/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// When a wait gives up; none waits as long as it takes.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

/// The byte stream under a Redis connection: a TCP socket on which TLS may be started. Failures
/// are display texts: the system's description with " (os error N)", or what TLS reports.
class RedisSocket {
public:
    RedisSocket(RedisSocket&&) noexcept;
    RedisSocket& operator=(RedisSocket&&) noexcept;
    ~RedisSocket();

    /// Connects to the first address of `host` that accepts, within the deadline.
    static Result<RedisSocket> connect(std::string const& host, uint16_t port, Deadline);

    /// Starts TLS: the server's certificate must chain to the system's trusted roots (OpenSSL's
    /// default paths, so `SSL_CERT_FILE` counts) and name `host` (a DNS name or an IP address).
    Status start_tls(std::string const& host, Deadline);

    Status write_all(std::string_view bytes, Deadline);

    /// Reads what is there (at least one byte); 0 when the server closed the connection.
    Result<size_t> read_some(char* buffer, size_t size, Deadline);

private:
    struct Tls;
    explicit RedisSocket(int fd);

    int m_fd { -1 };
    std::unique_ptr<Tls> m_tls;
    /// Set by a plain write: the answer cannot be there yet, so the next read waits before it
    /// reads instead of failing a read first (one system call fewer per round trip).
    bool m_answer_pending { false };
};

} // namespace velmora
