#include "terminal/terminal_reader.h"

#include "base/base64.h"
#include "lib/app_state.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <poll.h>
#include <string_view>
#include <unistd.h>

namespace velmora {
namespace {

constexpr size_t chunk_bytes = 8192;

enum class Outcome {
    More,
    Ended,
};

// One chunk of output into the buffer and to the page; the buffer's lock is released before
// the event goes out.
Outcome read_chunk(TerminalReader& reader)
{
    char bytes[chunk_bytes];
    ssize_t got = ::read(reader.output.get(), bytes, sizeof bytes);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return Outcome::More;
    // Once no process holds the shell's side open any more, Linux answers EIO, not 0.
    if (got <= 0)
        return Outcome::Ended;
    std::string_view chunk(bytes, static_cast<size_t>(got));
    uint64_t end = reader.buffer->append(chunk);
    reader.state->app.emit("term", Json { { "id", reader.id }, { "data", encode_base64(chunk) }, { "end", end } });
    return Outcome::More;
}

void read_until_end(TerminalReader& reader)
{
    for (;;) {
        short output_events = reader.input->waiting() ? POLLIN | POLLOUT : POLLIN;
        pollfd watched[3] = {
            { reader.output.get(), output_events, 0 },
            { reader.stop.get(), POLLIN, 0 },
            { reader.input->wake_fd(), POLLIN, 0 },
        };
        if (::poll(watched, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[2].revents != 0)
            reader.input->clear_wake();
        if (watched[0].revents & POLLOUT)
            reader.input->flush(reader.output.get());
        // Output first: what the shell wrote before it was closed still reaches the page.
        if ((watched[0].revents & ~POLLOUT) != 0 && read_chunk(reader) == Outcome::Ended)
            return;
        if (watched[1].revents != 0)
            return; // the session was released: the terminal is closed
    }
}

} // namespace

void pty_reader_loop(TerminalReader reader)
{
    try {
        read_until_end(reader);
    } catch (std::exception const& error) {
        // The session still goes: the page must not keep a terminal nobody reads any more.
        std::fprintf(stderr, "terminal %s: %s\n", reader.id.c_str(), error.what());
    }
    reader.state->terminal_sessions.lock()->erase(reader.id);
    reader.output.reset();
    {
        // Reaps the shell, killing it first (with what is left of its process group) should it
        // still run with its terminal gone.
        Child shell = std::move(reader.shell);
    }
    try {
        reader.state->app.emit("term_exit", Json { { "id", reader.id } });
    } catch (std::exception const& error) {
        std::fprintf(stderr, "terminal %s: %s\n", reader.id.c_str(), error.what());
    }
}

} // namespace velmora
