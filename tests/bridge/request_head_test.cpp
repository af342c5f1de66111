// Where a request head ends, decided by the bridge before its HTTP library reads it, against
// the library's own reading of the same bytes: a generated table of request lines and header
// lines with every arrangement of carriage returns and line feeds.
#include "bridge/request_head.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace velmora {
namespace {

// The library's request reading, reached the way the bridge reaches it.
struct LibraryServer : httplib::Server {
    LibraryServer()
    {
        auto answer = [](httplib::Request const&, httplib::Response& response) { response.status = 200; };
        Get(".*", answer);
        Post(".*", answer);
    }
    using httplib::Server::process_request;
};

// The text's bytes, then the end; tells how far the library has read.
class TextStream final : public httplib::Stream {
public:
    explicit TextStream(std::string_view text)
        : m_text(text)
    {
    }
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char* into, size_t size) override
    {
        if (m_offset == m_text.size())
            return 0;
        size = std::min(size, m_text.size() - m_offset);
        m_text.copy(into, size, m_offset);
        m_offset += size;
        return static_cast<ssize_t>(size);
    }
    ssize_t write(char const*, size_t size) override { return static_cast<ssize_t>(size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { ip = "127.0.0.1", port = 40000; }
    void get_local_ip_and_port(std::string& ip, int& port) const override { ip = "127.0.0.1", port = 40001; }
    socket_t socket() const override { return -1; }

    size_t offset() const { return m_offset; }

private:
    std::string_view m_text;
    size_t m_offset { 0 };
};

struct LibraryReading {
    std::optional<size_t> head_end; // where the library began on the body, if it got there
    size_t read_before_body { 0 };
};

LibraryReading library_reading(std::string_view text)
{
    LibraryServer server;
    TextStream stream(text);
    LibraryReading reading;
    bool closed = false;
    server.process_request(stream, true, closed, [&](httplib::Request&) { reading.head_end = stream.offset(); });
    reading.read_before_body = reading.head_end.value_or(stream.offset());
    return reading;
}

std::optional<size_t> scanned_whole(std::string_view text)
{
    RequestHeadScan scan;
    return scan.end(text);
}

// The bytes as a slow caller sends them, one at a time.
std::optional<size_t> scanned_byte_by_byte(std::string_view text)
{
    RequestHeadScan scan;
    for (size_t length = 0; length <= text.size(); ++length) {
        if (auto end = scan.end(text.substr(0, length)))
            return end;
    }
    return std::nullopt;
}

TEST(RequestHead, EndsWhereTheHttpLibraryStopsReadingIt)
{
    std::array<std::string, 9> const request_lines { "GET /a HTTP/1.1\r\n", "POST /send HTTP/1.0\r\n", "GET /a HTTP/1.1\n",
        "GET /a HTTP/1.1\r\r\n", "GET /a HTTP/1.1\r", "\r\n", "\n", "GARBAGE\r\n", std::string("GET /a\0 HTTP/1.1\r\n", 18) };
    std::array<std::string, 11> const header_lines { "Host: x\r\n", "A: b\n", "\r\n", "\n", "\r", "\r\r\n", "X:\r\n", " \r\n",
        "Content-Length: 3\r\n", "a\rb\r\n", "\n\r" };
    size_t compared = 0;
    for (auto const& request_line : request_lines) {
        for (size_t count = 0; count <= 3; ++count) {
            size_t arrangements = 1;
            for (size_t i = 0; i < count; ++i)
                arrangements *= header_lines.size();
            for (size_t arrangement = 0; arrangement < arrangements; ++arrangement) {
                std::string head = request_line;
                for (size_t i = 0, rest = arrangement; i < count; ++i, rest /= header_lines.size())
                    head += header_lines[rest % header_lines.size()];
                for (std::string const& text : { head, head + "abc" }) {
                    SCOPED_TRACE(::testing::PrintToString(text));
                    auto ours = scanned_whole(text);
                    ASSERT_EQ(scanned_byte_by_byte(text), ours);
                    auto library = library_reading(text);
                    // Where the library reads on to a body, it read exactly the head handed to it.
                    if (library.head_end) {
                        ASSERT_EQ(ours, library.head_end);
                    }
                    // It never reads more of a head than was bounded and handed over.
                    if (ours) {
                        ASSERT_LE(library.read_before_body, *ours);
                    }
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 20000u);
}

} // namespace
} // namespace velmora
