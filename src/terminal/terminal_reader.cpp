#include "terminal/terminal_reader.h"

#include "base/base64.h"
#include "lib/app_state.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace velmora {
namespace {

constexpr size_t chunk_bytes = 8192;
// Output that follows other output within this long is gathered into one "term" event for up
// to this long after its first byte, or until the next read could take it past
// `gathered_bytes`: a program that prints fast then costs the page a few events a frame, not
// one for every read of a few bytes. Output of a terminal that was quiet that long (the echo
// of a keystroke, most often) goes at once.
constexpr auto gather_time = std::chrono::milliseconds(16);
constexpr size_t gathered_bytes = 64 * 1024;

enum class Outcome {
    More,
    Ended,
};

// The output read since the last event. It reaches the replay buffer together with its event,
// so a chunk is either wholly in a replay or wholly after it.
struct Gathered {
    std::string bytes;
    std::chrono::steady_clock::time_point due;
    std::chrono::steady_clock::time_point last_read; // of any output

    // How long poll may wait before the gathered output is due: forever when there is none.
    int poll_timeout() const
    {
        if (bytes.empty())
            return -1;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        return left.count() > 0 ? int(left.count()) : 0;
    }
};

void send_gathered(TerminalReader& reader, Gathered& gathered)
{
    if (gathered.bytes.empty())
        return;
    uint64_t end = reader.buffer->append(gathered.bytes);
    auto data = encode_base64(gathered.bytes);
    gathered.bytes.clear();
    reader.state->app.emit_output("term", reader.id, Json { { "id", reader.id }, { "data", std::move(data) }, { "end", end } });
}

// One read of output into what is gathered, sent once it is full; reads end where they did
// before, so a character split between two reads is split the same way between two events.
Outcome read_chunk(TerminalReader& reader, Gathered& gathered)
{
    char bytes[chunk_bytes];
    ssize_t got = ::read(reader.output.get(), bytes, sizeof bytes);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return Outcome::More;
    // Once no process holds the shell's side open any more, Linux answers EIO, not 0.
    if (got <= 0)
        return Outcome::Ended;
    auto now = std::chrono::steady_clock::now();
    bool was_quiet = gathered.bytes.empty() && now - gathered.last_read >= gather_time;
    gathered.last_read = now;
    if (gathered.bytes.empty())
        gathered.due = now + gather_time;
    gathered.bytes.append(bytes, static_cast<size_t>(got));
    if (was_quiet || gathered.bytes.size() + chunk_bytes > gathered_bytes)
        send_gathered(reader, gathered);
    return Outcome::More;
}

void read_until_end(TerminalReader& reader, Gathered& gathered)
{
    for (;;) {
        short output_events = reader.input->waiting() ? POLLIN | POLLOUT : POLLIN;
        pollfd watched[3] = {
            { reader.output.get(), output_events, 0 },
            { reader.stop.get(), POLLIN, 0 },
            { reader.input->wake_fd(), POLLIN, 0 },
        };
        int ready = ::poll(watched, 3, gathered.poll_timeout());
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (gathered.poll_timeout() == 0)
            send_gathered(reader, gathered);
        if (ready == 0)
            continue;
        if (watched[2].revents != 0)
            reader.input->clear_wake();
        if (watched[0].revents & POLLOUT)
            reader.input->flush(reader.output.get());
        // Output first: what the shell wrote before it was closed still reaches the page.
        if ((watched[0].revents & ~POLLOUT) != 0 && read_chunk(reader, gathered) == Outcome::Ended)
            return;
        if (watched[1].revents != 0)
            return; // the session was released: the terminal is closed
    }
}

} // namespace

void pty_reader_loop(TerminalReader reader)
{
    Gathered gathered;
    try {
        read_until_end(reader, gathered);
        // What was gathered still goes, before "term_exit".
        send_gathered(reader, gathered);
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
