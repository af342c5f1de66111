#include "bridge/request_head.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace velmora {

std::optional<size_t> RequestHeadScan::end(std::string_view bytes)
{
    if (!m_in_headers) {
        auto line_end = bytes.find('\n', m_looked);
        if (line_end == std::string_view::npos) {
            m_looked = bytes.size();
            return std::nullopt;
        }
        // The library answers a request line not ended by CR LF without reading further.
        if (line_end == 0 || bytes[line_end - 1] != '\r')
            return line_end + 1;
        m_in_headers = true;
        m_looked = line_end;
    }
    // The line feed that ends one line, then a line of CR LF alone; lines ended by a bare line
    // feed are skipped by the library, so only this sequence ends the head.
    auto blank = bytes.find("\n\r\n", m_looked);
    if (blank != std::string_view::npos)
        return blank + 3;
    // The last two bytes may begin the sequence once more arrive.
    m_looked = std::max(m_looked, bytes.size() >= 2 ? bytes.size() - 2 : 0);
    return std::nullopt;
}

HeadRead read_request_head(int socket, std::string& bytes, std::chrono::milliseconds read_timeout)
{
    // A caller that sends a byte at a time is read a byte at a time; one that sends its head
    // at once takes a few reads.
    constexpr size_t piece_bytes = 16384;
    RequestHeadScan scan;
    for (;;) {
        if (auto end = scan.end(bytes))
            return *end <= request_head_limit ? HeadRead::Whole : HeadRead::TooLong;
        if (bytes.size() >= request_head_limit)
            return HeadRead::TooLong;
        pollfd readable { socket, POLLIN, 0 };
        int ready = ::poll(&readable, 1, static_cast<int>(read_timeout.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return bytes.empty() ? HeadRead::Nothing : HeadRead::Unfinished;
        auto had = bytes.size();
        bytes.resize(had + std::min(piece_bytes, request_head_limit - had));
        auto got = ::recv(socket, bytes.data() + had, bytes.size() - had, 0);
        bytes.resize(had + static_cast<size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return bytes.empty() ? HeadRead::Nothing : HeadRead::Unfinished;
    }
}

} // namespace velmora
