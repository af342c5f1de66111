#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// The most bytes the bridge takes for one request's line and headers together.
constexpr size_t request_head_limit = size_t(64) << 10;

/// Finds where the request head that opens a connection's bytes ends, as the bridge's HTTP
/// library reads it: a request line that ends in CR LF, then header lines up to the first line
/// that is CR LF alone. A first line without CR is all the library reads before it refuses.
/// The bytes may grow between calls; each byte is looked at about once.
class RequestHeadScan {
public:
    /// The head's length in `bytes`, or none while more bytes are needed.
    std::optional<size_t> end(std::string_view bytes);

private:
    size_t m_looked { 0 };
    bool m_in_headers { false };
};

enum class HeadRead {
    Whole, // the head came within the limit
    TooLong, // `request_head_limit` bytes came without the head's end
    Unfinished, // the caller stopped or paused mid-head; what came is all there is to read
    Nothing, // the connection ended before its first byte
};

/// Reads from `socket` onto `bytes` (which may already hold the start of the head) until the head
/// has come or `request_head_limit` bytes have. Each wait for the caller's next bytes lasts at
/// most `read_timeout`. May read past the head's end by a piece; those bytes stay in `bytes`.
HeadRead read_request_head(int socket, std::string& bytes, std::chrono::milliseconds read_timeout);

} // namespace velmora
