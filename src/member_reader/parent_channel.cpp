/*
 * Speaks the reader's line protocol with the desktop over two pipe descriptors: one request line
 * is read first, then a detached listener sorts each later line into a turn, a catalogue answer, a
 * give-way request or an end of the call. The enter and ask_catalogue calls wait on m_changed
 * under m_mutex until the listener fills what they wait for, the input ends, the call ends or the
 * deadline passes. read_request must come before listen, since next_line uses m_buffered without a
 * lock.
 */
#include "member_reader/parent_channel.h"

#include "db/members/postgres_catalogue_wire.h"

#include <cerrno>
#include <thread>
#include <unistd.h>
#include <utility>

namespace velmora {

ParentChannel::ParentChannel(int input_fd, int output_fd)
    : m_input(input_fd)
    , m_output(output_fd)
{
}

// Splits off the first line in m_buffered, reading 64 KiB chunks until one appears; none at end of
// input, on a read error, or once the buffer passes member_read_request_byte_limit with no line
// feed.
std::optional<std::string> ParentChannel::next_line()
{
    while (true) {
        if (auto end = m_buffered.find('\n'); end != std::string::npos) {
            auto line = m_buffered.substr(0, end);
            m_buffered.erase(0, end + 1);
            return line;
        }
        if (m_buffered.size() > member_read_request_byte_limit)
            return std::nullopt;
        char chunk[65536];
        auto got = ::read(m_input, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        m_buffered.append(chunk, static_cast<size_t>(got));
    }
}

std::optional<MemberReadRequest> ParentChannel::read_request()
{
    auto line = next_line();
    if (!line)
        return std::nullopt;
    auto request = parse_member_read_request(*line);
    if (!request.ok())
        return std::nullopt;
    return std::move(request.value());
}

void ParentChannel::listen(CallEnd& call)
{
    // The detached thread holds this and call by reference, so both must outlive it; at end of
    // input it sets m_input_ended under the lock so that waiters see it, then ends the call.
    std::thread([this, &call] {
        while (auto line = next_line())
            take_line(*line, call);
        {
            std::lock_guard guard(m_mutex);
            m_input_ended = true;
        }
        m_changed.notify_all();
        call.end();
    }).detach();
}

void ParentChannel::take_line(std::string const& line, CallEnd& call)
{
    std::unique_lock lock(m_mutex);
    if (line == member_read_go || line == member_read_no_turn) {
        // A later turn line replaces an earlier one; enter waits only for a value other than
        // Unanswered.
        m_turn = line == member_read_go ? Turn::Go : Turn::None;
        lock.unlock();
        m_changed.notify_all();
    } else if (is_postgres_catalogue_reply_line(line)) {
        m_catalogue_answer = line;
        lock.unlock();
        m_changed.notify_all();
    } else if (line == member_read_give_way) {
        // Under the lock, so that `leave` waits for a give-way already under way.
        m_give_way_asked = true;
        // Before enter stores a callback, the flag alone records the request, and enter runs the
        // callback once the turn is Go.
        if (m_give_way)
            m_give_way();
    } else {
        // Any other line ends the call.
        lock.unlock();
        call.end();
    }
}

bool ParentChannel::enter(SqliteFile file, std::function<void()> give_way, std::chrono::steady_clock::time_point deadline,
    CallEnd* call)
{
    Json message = Json::object();
    message["sqlite_file"] = { { "device", uint64_t(file.device) }, { "inode", uint64_t(file.inode) } };
    write_all(message.dump() + "\n");
    // The desktop waits within the same deadline and call, and answers; these bounds only keep
    // a reader whose desktop went quiet from waiting without end.
    CallEnd::Subscription wake_on_end;
    if (call) {
        // Notifying under the lock keeps a waiter that has just checked its predicate from missing
        // this wake.
        wake_on_end = call->on_end([this] {
            std::lock_guard guard(m_mutex);
            m_changed.notify_all();
        });
    }
    std::unique_lock lock(m_mutex);
    m_changed.wait_until(lock, deadline,
        [&] { return m_turn != Turn::Unanswered || m_input_ended || (call && call->ended()); });
    // A None turn, the deadline, end of input or an ended call each return false without keeping
    // give_way.
    if (m_turn != Turn::Go)
        return false;
    m_give_way = std::move(give_way);
    // An owner's write that came right after the turn was given.
    if (m_give_way_asked)
        m_give_way();
    return true;
}

void ParentChannel::leave()
{
    std::lock_guard guard(m_mutex);
    // After this, a give-way line only sets the flag.
    m_give_way = nullptr;
}

void ParentChannel::write_all(std::string_view text)
{
    // The output mutex keeps lines written from different threads from interleaving.
    std::lock_guard guard(m_output_mutex);
    while (!text.empty()) {
        auto written = ::write(m_output, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return; // the desktop has gone: nobody reads anything any more
        text.remove_prefix(static_cast<size_t>(written));
    }
}

void ParentChannel::send_checked()
{
    write_all(member_read_checked + std::string("\n"));
}

std::optional<std::string> ParentChannel::ask_catalogue(std::string const& question,
    std::chrono::steady_clock::time_point deadline, CallEnd& call)
{
    {
        std::lock_guard guard(m_mutex);
        m_catalogue_answer.reset();
    }
    write_all(question);
    auto wake_on_end = call.on_end([this] {
        std::lock_guard guard(m_mutex);
        m_changed.notify_all();
    });
    std::unique_lock lock(m_mutex);
    m_changed.wait_until(lock, deadline, [&] { return m_catalogue_answer || m_input_ended || call.ended(); });
    // Takes the answer and clears it; none when the deadline, end of input or the call's end came
    // first.
    return std::exchange(m_catalogue_answer, std::nullopt);
}

void ParentChannel::send_catalogue_stale()
{
    write_all(postgres_catalogue_stale + std::string("\n"));
}

void ParentChannel::send_final(MemberReadReply const& reply)
{
    write_all(member_read_reply_line(reply));
}

} // namespace velmora
