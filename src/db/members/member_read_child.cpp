#include "db/members/member_read_child.h"

#include "base/sigpipe_blocked.h"
#include "base/text.h"
#include "db/members/member_reader_give_way.h"
#include "db/members/member_reader_peaks.h"
#include "db/members/member_reader_spare.h"
#include "db/members/postgres_catalogue_wire.h"
#include "db/members/postgres_member_role.h"
#include "db/members/postgres_warm_sessions.h"
#include "db/query_bounds.h"
#include "db/sql/sqlite_file_gate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

// After its time limit a reader still cancels on the server (its engine's limit, then its own
// backstop a second later) and answers; past this margin it is killed instead.
constexpr std::chrono::milliseconds answer_margin { 2500 };
// How long a reader told to cancel has to answer before it is killed.
constexpr std::chrono::milliseconds cancel_grace { 1000 };
// How long a reader that has answered has to exit before it is killed.
constexpr std::chrono::milliseconds exit_grace { 1000 };
// How long the login's rights wait for a free warm session (`session_by`): a session in use is
// free within milliseconds, one being opened for the first question within tens of them.
constexpr std::chrono::milliseconds rights_session_wait { 250 };

int milliseconds_until(Clock::time_point deadline)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Our end of the reader's standard input, shared by the read's own thread and an owner's write
// that asks the reader to give way.
class ReaderInput {
public:
    explicit ReaderInput(UniqueFd fd)
        : m_fd(std::move(fd))
    {
        ::fcntl(m_fd.get(), F_SETFL, ::fcntl(m_fd.get(), F_GETFL) | O_NONBLOCK);
    }

    // False when the reader no longer reads, did not take the line by `deadline`, or `stop`
    // (an event descriptor, when given) became readable meanwhile.
    bool send(std::string_view line, Clock::time_point deadline, int stop = -1)
    {
        SigpipeBlocked no_sigpipe;
        std::lock_guard guard(m_mutex);
        while (!line.empty()) {
            if (!m_fd)
                return false;
            auto written = ::write(m_fd.get(), line.data(), line.size());
            if (written > 0) {
                line.remove_prefix(static_cast<size_t>(written));
                continue;
            }
            if (written < 0 && errno != EINTR && errno != EAGAIN)
                return false;
            pollfd ready[2] = { { m_fd.get(), POLLOUT, 0 }, { stop, POLLIN, 0 } };
            if (Clock::now() >= deadline || ::poll(ready, stop < 0 ? 1 : 2, milliseconds_until(deadline)) == 0)
                return false;
            if (ready[1].revents)
                return false;
        }
        return true;
    }

    // The end of input, which tells the reader to cancel.
    void close()
    {
        std::lock_guard guard(m_mutex);
        m_fd.reset();
    }

private:
    std::mutex m_mutex;
    UniqueFd m_fd;
};

// One conversation with a started reader, up to its final message or its failure.
class Conversation {
public:
    Conversation(MemberReadRequest const& request, CallEnd* call, Child& reader, ReaderInput& input,
        std::optional<MemberFileUse>& file_use)
        : m_request(request)
        , m_call(call)
        , m_reader(reader)
        , m_input(input)
        , m_file_use(file_use)
    {
    }

    /// Whether the reader sent its final message, after which it exits by itself.
    bool answered() const { return m_answered; }

    /// Whether the reader was killed because it did not give way to the owner's write in time.
    bool forced_away() const { return m_forced_away->load(); }

    MemberReaderOutcome run()
    {
        UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake)
            return failed();
        m_wake = wake.get();
        // The member hanging up, or the application ending, cancels the read.
        auto cancel = [fd = wake.get()] {
            uint64_t one = 1;
            (void)!::write(fd, &one, sizeof one);
        };
        auto on_application_end = application_end().on_end(cancel);
        CallEnd::Subscription on_call_end;
        if (m_call)
            on_call_end = m_call->on_end(cancel);
        std::string line;
        try {
            line = member_read_request_line(m_request);
        } catch (Json::exception const&) {
            return failed();
        }
        // A reader that is gone before taking it shows as its output's end below; one that does
        // not take it leaves the wait to the member's hang-up as well.
        (void)m_input.send(line, m_deadline, wake.get());
        bool cancelling = false;
        auto stop_at = m_deadline;
        while (true) {
            if (Clock::now() >= stop_at)
                return { make_error(cancelling ? std::string(cancelled_text) : time_limit_text(m_request.time_limit)), {}, {} };
            pollfd ready[2] = { { m_reader.stdout_pipe().get(), POLLIN, 0 }, { wake.get(), POLLIN, 0 } };
            int count = ::poll(ready, cancelling ? 1 : 2, milliseconds_until(stop_at));
            if (count < 0 && errno != EINTR)
                return failed();
            if (count <= 0)
                continue;
            if (!cancelling && ready[1].revents) {
                // Checking, nobody waits for its verdict: the reader is ended, and what a
                // MariaDB check runs on the server stops there at the read's time limit.
                if (still_checking())
                    return { make_error(std::string(cancelled_text)), {}, {} };
                // The reader cancels on the server when its input ends.
                cancelling = true;
                m_input.close();
                stop_at = std::min(stop_at, Clock::now() + cancel_grace);
            }
            if (ready[0].revents) {
                auto outcome = read_output();
                if (outcome)
                    return std::move(*outcome);
            }
        }
    }

private:
    static MemberReaderOutcome failed() { return { make_error(member_reader_failed_text()), {}, {} }; }

    bool still_checking() const { return member_read_checks_first(m_request) && !m_checked; }

    // The output ended, or held what no reader writes, before the final message. A reader that
    // was checking a member's text met its memory limit or its stack's end there: the parser
    // ends the process on some of its failures.
    MemberReaderOutcome ended_early() const
    {
        if (still_checking())
            return { make_error(member_memory_text()), {}, {} };
        return failed();
    }

    // Takes what the reader wrote; an outcome once it has answered or failed.
    std::optional<MemberReaderOutcome> read_output()
    {
        char chunk[16384];
        auto got = ::read(m_reader.stdout_pipe().get(), chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return std::nullopt;
        // The output's end before the final message: the reader died, or quit on a bad request.
        if (got <= 0)
            return ended_early();
        m_pending.append(chunk, static_cast<size_t>(got));
        size_t end;
        while ((end = m_pending.find('\n')) != std::string::npos) {
            std::string_view line(m_pending.data(), end);
            // A catalogue question is answered and forgotten; only the rest counts toward the
            // reply's bound.
            if (is_postgres_catalogue_question_line(line)) {
                if (!asks_catalogue())
                    return failed();
                auto asked = parse_postgres_catalogue_question_line(line);
                if (!asked.ok())
                    return failed();
                // The question's bytes go before its answer is sought.
                m_pending.erase(0, end + 1);
                m_pending.shrink_to_fit();
                answer_catalogue_question(*asked);
                continue;
            }
            m_reply_bytes += end + 1;
            if (m_reply_bytes > member_read_reply_byte_limit)
                return failed();
            if (line == postgres_catalogue_stale) {
                if (!asks_catalogue())
                    return failed();
                retire_warm_catalogue_sessions(m_request.target);
                m_pending.erase(0, end + 1);
                continue;
            }
            auto message = Json::parse(line, nullptr, false);
            m_pending.erase(0, end + 1);
            if (!message.is_object())
                return failed();
            if (message == Json::parse(member_read_checked)) {
                if (still_checking()) {
                    m_checked = true;
                    continue;
                }
                return failed();
            }
            if (auto found = message.find("sqlite_file"); found != message.end()) {
                if (!take_file_turn(*found))
                    return failed();
                continue;
            }
            return final_outcome(message);
        }
        // A line still on its way: a question may be long, anything else fits in what is left of
        // the reply's bound.
        bool question = is_postgres_catalogue_question_line(m_pending);
        if (m_pending.size() > (question ? postgres_catalogue_question_byte_limit : member_read_reply_byte_limit - m_reply_bytes))
            return failed();
        return std::nullopt;
    }

    // Only the check of a member's PostgreSQL text asks the catalogue, and only while it checks.
    bool asks_catalogue() const { return m_request.work == MemberReadWork::CheckPostgresThenRead && still_checking(); }

    // The login's rights are asked while the reader still checks its text, which may prove no
    // read: they wait for a free warm session only briefly, so that the reader's answer is read
    // at once even where no session can be had (a server that does not answer). Without them
    // the reader asks its own session.
    static Clock::time_point session_by(PostgresCatalogueAsked const& asked)
    {
        if (asked.statement->name != postgres_login_rights_statement().name)
            return Clock::time_point::max();
        return Clock::now() + rights_session_wait;
    }

    // Answers a reader's question on a warm session of the request's own connection: the reader
    // names a statement of the fixed list and its parameters, never a connection or a session.
    void answer_catalogue_question(PostgresCatalogueAsked const& asked)
    {
        std::string answer;
        if (++m_questions > postgres_catalogue_questions_per_read)
            answer = postgres_catalogue_failed_line("more questions than one read may ask");
        else
            answer = answer_on_warm_catalogue_session(m_request.target, asked, m_started + m_request.time_limit, m_call,
                session_by(asked));
        // A reader that no longer reads shows as its output's end.
        (void)m_input.send(answer, m_deadline, m_wake);
    }

    // The reader opened a SQLite file: its work waits here for the owner's writes on that file,
    // and gives way to the next one, as a member's work in this process would.
    bool take_file_turn(Json const& file)
    {
        if (m_file_use || !file.is_object())
            return false;
        auto device = file.find("device");
        auto inode = file.find("inode");
        if (device == file.end() || inode == file.end() || !device->is_number_unsigned() || !inode->is_number_unsigned())
            return false;
        SqliteFile named { static_cast<dev_t>(device->get<uint64_t>()), static_cast<ino_t>(inode->get<uint64_t>()) };
        auto give_way = [&input = m_input, reader = m_reader.ref(), forced = m_forced_away] {
            (void)input.send(member_read_give_way + std::string("\n"), Clock::now() + owner_give_way_limit);
            kill_unless_given_way(reader, forced);
        };
        if (auto use = use_file_as_member(named, give_way, m_started + m_request.time_limit, m_call))
            m_file_use.emplace(std::move(*use));
        auto answer = std::string(m_file_use ? member_read_go : member_read_no_turn) + "\n";
        (void)m_input.send(answer, m_deadline);
        return true;
    }

    MemberReaderOutcome final_outcome(Json const& message)
    {
        m_answered = true;
        auto reply = parse_member_read_reply(message, m_request.max_chars);
        // A verdict answers only the check, and only before the checked statement ran.
        if (!reply || (reply->no_read && !still_checking()))
            return failed();
        return { std::move(reply->answer), reply->peak_kib, std::move(reply->no_read) };
    }

    MemberReadRequest const& m_request;
    CallEnd* m_call;
    Child& m_reader;
    ReaderInput& m_input;
    std::optional<MemberFileUse>& m_file_use;
    Clock::time_point m_started { Clock::now() };
    Clock::time_point m_deadline { m_started + m_request.time_limit + answer_margin };
    int m_wake { -1 };
    std::string m_pending;
    size_t m_reply_bytes { 0 };
    size_t m_questions { 0 };
    bool m_answered { false };
    bool m_checked { false };
    std::shared_ptr<std::atomic<bool>> m_forced_away { std::make_shared<std::atomic<bool>>(false) };
};

} // namespace

std::string member_reader_failed_text()
{
    return "อ่านข้อมูลไม่สำเร็จ: ตัวอ่านข้อมูลของสมาชิกหยุดทำงานกลางคันก่อนส่งคำตอบ ลองส่งคำสั่งอีกครั้ง "
           "ถ้ายังไม่สำเร็จ ลองเลือกข้อมูลให้น้อยลง";
}

MemberReaderOutcome run_in_member_reader(MemberReadRequest const& request, CallEnd* call,
    std::optional<MemberReaderPlace> place)
{
    auto spawned = take_member_reader();
    if (!spawned.ok())
        return { make_error("อ่านข้อมูลไม่สำเร็จ: เริ่มตัวอ่านข้อมูลของสมาชิกไม่ได้ (" + spawned.error().message + ")"), {}, {} };
    Child reader = std::move(spawned.value());
    ReaderInput input(std::move(reader.stdin_pipe()));
    // Held until the reader, and with it its SQLite connection, is gone.
    std::optional<MemberFileUse> file_use;
    Conversation conversation(request, call, reader, input, file_use);
    auto outcome = conversation.run();
    if (outcome.reader_peak_kib)
        note_member_reader_peak(*outcome.reader_peak_kib);
    // A reader that answered exits by itself: the member has the answer while it does. The next
    // spare starts only now, not beside this one's work, which it slowed by a fifth.
    if (conversation.answered() && !file_use) {
        std::thread([reader = std::optional<Child>(std::move(reader)), place = std::move(place)]() mutable {
            keep_a_spare_member_reader();
            if (!reader->ref().exited_within(exit_grace))
                (void)reader->kill_and_wait();
            (void)reader->wait();
            reader.reset();
            // Freed only once the reader is gone and its descriptors closed: the places count
            // the readers alive.
            place.reset();
        }).detach();
        return outcome;
    }
    keep_a_spare_member_reader();
    if (!conversation.answered() || !reader.ref().exited_within(exit_grace))
        (void)reader.kill_and_wait();
    (void)reader.wait();
    file_use.reset();
    // The owner's write stopped it, as it stops a member's work in time.
    if (conversation.forced_away())
        outcome = { make_error(time_limit_text(request.time_limit)), {}, {} };
    return outcome;
}

} // namespace velmora
