#include "mcp_stdio/mcp_stdio_server.h"

#include "base/sigpipe_blocked.h"
#include "base/text.h"
#include "mcp_stdio/bridge_call.h"
#include "mcp_stdio/mcp_messages.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace velmora {
namespace {

// A line longer than this is no message of any MCP client; it is dropped like any other line
// that does not parse, and memory stays bounded.
constexpr size_t max_line_bytes = 64u << 20;

class LineReader {
public:
    enum class Outcome { Line, TooLong, End };

    // Reads the next line without its line feed; End at end of input or on a read error.
    Outcome next(std::string& line)
    {
        line.clear();
        bool too_long = false;
        for (;;) {
            auto newline = m_buffer.find('\n', m_scanned);
            if (newline != std::string::npos) {
                if (!too_long)
                    line.assign(m_buffer, 0, newline);
                m_buffer.erase(0, newline + 1);
                m_scanned = 0;
                return too_long ? Outcome::TooLong : Outcome::Line;
            }
            if (m_buffer.size() > max_line_bytes) {
                too_long = true;
                m_buffer.clear();
            }
            m_scanned = m_buffer.size();
            char chunk[65536];
            ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                // A last line without a line feed still counts as a line.
                if (too_long || m_buffer.empty())
                    return Outcome::End;
                line = std::move(m_buffer);
                m_buffer.clear();
                m_scanned = 0;
                return Outcome::Line;
            }
            m_buffer.append(chunk, static_cast<size_t>(got));
        }
    }

private:
    std::string m_buffer;
    size_t m_scanned { 0 };
};

void write_line(std::string text)
{
    text += '\n';
    std::string_view rest = text;
    while (!rest.empty()) {
        ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return; // the client has gone; its input end will end the loop
        rest.remove_prefix(static_cast<size_t>(written));
    }
}

} // namespace

void run_mcp_stdio_server()
{
    // A client that closes its end must not kill the process from inside a write; the server
    // is this one thread.
    SigpipeBlocked sigpipe_blocked;

    LineReader reader;
    std::string line;
    for (;;) {
        auto outcome = reader.next(line);
        if (outcome == LineReader::Outcome::End)
            return;
        if (outcome == LineReader::Outcome::TooLong)
            continue;
        if (!is_valid_utf8(line))
            return;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (auto answer = handle_mcp_line(line, bridge_call))
            write_line(std::move(*answer));
    }
}

} // namespace velmora
