// velmora-member-read: one member's database work (a read, a write the owner approved, or the
// listing of a connection's tables), in a process of its own under a memory limit the kernel
// enforces, so that whatever the member or the server sends cannot grow the desktop. The
// desktop decides the share, the approval and the turn among the member queries before it
// hands over the request (db/members/member_read_request.h); a member's PostgreSQL text is
// checked here, since its parse tree can take many times the text's size, and a member's
// MariaDB read on its text and the server's catalogue, on the session it then runs in.

#include "base/text.h"
#include "db/members/mariadb_catalogue_check.h"
#include "db/members/member_catalogue_listing.h"
#include "db/members/postgres_catalogue_runner.h"
#include "db/members/postgres_member_catalogue_check.h"
#include "db/members/postgres_member_text.h"
#include "db/query_bounds.h"
#include "db/run_query.h"
#include "db/sql/postgres_engine.h"
#include "db/sql/sql_connection.h"
#include "member_reader/allocation_failure.h"
#include "member_reader/desktop_catalogue.h"
#include "member_reader/memory_limit.h"
#include "member_reader/parent_channel.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>
#include <new>
#include <thread>
#include <unistd.h>

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

// The process's peak resident memory, for the desktop's benchmarks: VmHWM of /proc/self/status,
// this image's own high-water mark (getrusage's would count the desktop's, whose memory the
// process had until it loaded this program). Read with plain calls: a first use of the C++
// streams costs more than the rest of the answer's way back.
std::optional<size_t> peak_kib()
{
    int status = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (status < 0)
        return std::nullopt;
    char text[4096];
    auto length = ::read(status, text, sizeof text - 1);
    ::close(status);
    if (length <= 0)
        return std::nullopt;
    text[length] = '\0';
    char const* found = std::strstr(text, "\nVmHWM:");
    if (!found)
        return std::nullopt;
    return static_cast<size_t>(std::strtoull(found + 7, nullptr, 10));
}

// The session a PostgreSQL text's reader opens while it checks the text.
using OpeningSession = std::future<Result<SqlConnection>>;

MemberReadReply answered(Result<std::string> answer)
{
    return { .answer = std::move(answer), .peak_kib = {}, .no_read = {} };
}

MemberReadReply no_read(PostgresMemberReading reading, std::optional<std::string> refusal)
{
    return { .answer = std::string(),
        .peak_kib = {},
        .no_read = MemberTextVerdict { .reading = reading, .refusal = std::move(refusal) } };
}

// A failure as the member reads it: a read that met the memory limit gets the memory text,
// whether or not the library that was refused says so.
Result<std::string> member_failure(std::string const& failure, size_t max_chars)
{
    if (is_allocation_failure(failure) || allocation_was_refused())
        return make_error(member_memory_text());
    return make_error(truncate_chars(failure, max_chars));
}

Result<std::string> run_text(MemberReadRequest const& request, std::string_view text, DbAccess access, QueryBounds const& bounds)
{
    auto answer = run_query_cut(request.target, text, access, request.max_chars, bounds);
    if (answer.ok())
        return answer;
    return member_failure(answer.error().message, request.max_chars);
}

// The member's text decided on its tree; a read then runs as the statement written from it.
// What the catalogue holds for its names can still make it no read (an owner's overload,
// operator, cast, domain check, operator class or view): that verdict goes back as the tree's
// would. While the text is checked, the read's session opens on a thread of its own and the
// login's rights are asked of the desktop on another: a text that is no read answers at once,
// and its session, unused, is closed once open (`unused_session`). The catalogue is then asked through the desktop too, as soon as
// the check knows the question (while it still proves the statement to send), and the desktop's
// warm session for the connection answers while this session opens, so the question costs
// little more than its execution; the answers count for a text the check answers as a read,
// once this session proves alike in role and search path. Where the desktop has no answer (it
// bounds what it reads and holds), or its session differs, the check is made again here on the
// reader's own session, before anything of the read is sent.
MemberReadReply check_then_read(MemberReadRequest const& request, QueryBounds bounds, ParentChannel& parent, CallEnd& call,
    OpeningSession& unused_session)
{
    // Shared with the threads that open the session and ask the desktop, which may still be at
    // work when this process has answered and ends.
    struct Asking {
        DbTarget target;
        DesktopCatalogue desktop;
        std::string login;
        std::promise<Result<SqlConnection>> opened;
        std::promise<std::optional<PostgresLoginRights>> rights;
        std::promise<std::optional<PostgresCatalogueQuestion>> question; // none: nothing to ask
        std::promise<Result<std::optional<std::string>>> decided;
    };
    auto asking = std::make_shared<Asking>(request.target, DesktopCatalogue(parent, Clock::now() + request.time_limit, call),
        postgres_login_name(request.target.conn));
    auto opened = asking->opened.get_future();
    auto rights = asking->rights.get_future();
    auto verdict = asking->decided.get_future();
    std::thread([asking] { asking->opened.set_value(open_sql_connection(asking->target, DbAccess::ReadOnly)); }).detach();
    // The login's rights first: the session needs them as soon as it is open.
    std::thread([asking, question = asking->question.get_future()]() mutable {
        asking->rights.set_value(asking->desktop.login_rights(asking->login));
        auto asked = question.get();
        asking->decided.set_value(postgres_member_catalogue_refusal(asking->desktop.runner(),
            PostgresMemberText { .reading = PostgresMemberReading::Read, .statement = {}, .refusal = {}, .catalogue_question = asked }));
    }).detach();
    bool question_told = false;
    auto checked = [&] {
        CheckStackAllowance stack_allowed;
        return read_postgres_member_text(request.text, [&](PostgresCatalogueQuestion const& question) {
            question_told = true;
            asking->question.set_value(question);
        });
    }();
    if (!question_told)
        asking->question.set_value(std::nullopt);
    if (!checked.ok() || checked->reading != PostgresMemberReading::Read)
        unused_session = std::move(opened);
    if (!checked.ok())
        return answered(member_failure(checked.error().message, request.max_chars));
    if (checked->reading != PostgresMemberReading::Read)
        return no_read(checked->reading, std::move(checked->refusal));
    bounds.opened_session = [&opened] { return opened.get(); };
    bounds.postgres_login_rights = [&rights] { return rights.get(); };
    std::optional<std::string> refusal;
    bounds.ready_postgres_read = [&](SqlConnection& connection, PostgresSessionFacts const& own) -> Status {
        auto decision = verdict.get();
        if (!decision.ok() || !asking->desktop.answered_as(own)) {
            if (decision.ok())
                parent.send_catalogue_stale();
            decision = postgres_member_catalogue_refusal(postgres_catalogue_runner_on(connection.postgres_handle()), *checked);
        }
        refusal = TRY(std::move(decision));
        if (refusal)
            return make_error(*refusal);
        parent.send_checked();
        return Ok {};
    };
    auto answer = run_text(request, checked->statement, DbAccess::ReadOnly, bounds);
    if (refusal)
        return no_read(PostgresMemberReading::NotRead, std::move(refusal));
    return answered(std::move(answer));
}

// A member's MariaDB read runs only once its names, the owner's views it reaches and the
// information_schema tables it reads are decided on the text and the catalogue, read on the
// same session before anything of the text is sent; a refusal goes back as a verdict, and a
// read runs as the text so checked.
MemberReadReply check_on_catalogue_then_read(MemberReadRequest const& request, QueryBounds bounds, ParentChannel& parent)
{
    std::optional<std::string> refusal;
    bounds.ready_mariadb_read = [&](SqlConnection& connection) -> Result<std::string> {
        auto checked = TRY(mariadb_checked_read(connection.mysql_handle(), request.target.conn.database, request.text));
        if (checked.refusal) {
            refusal = std::move(checked.refusal);
            return make_error(*refusal);
        }
        parent.send_checked();
        return std::move(checked.statement);
    };
    auto answer = run_text(request, request.text, DbAccess::ReadOnly, bounds);
    if (refusal)
        return no_read(PostgresMemberReading::NotRead, std::move(refusal));
    return answered(std::move(answer));
}

MemberReadReply run(MemberReadRequest const& request, CallEnd& call, ParentChannel& parent, OpeningSession& unused_session)
{
    QueryBounds bounds { .time_limit = request.time_limit, .call = &call, .narrow_to_reading = true, .file_turns = &parent };
    try {
        switch (request.work) {
        case MemberReadWork::CheckPostgresThenRead:
            return check_then_read(request, bounds, parent, call, unused_session);
        case MemberReadWork::ListCatalogue: {
            // The catalogue is read as the owner's listing reads it, only bounded and cut.
            bounds.narrow_to_reading = false;
            auto listed = list_member_catalogue(request.target, bounds, request.max_chars);
            if (!listed.ok())
                return answered(member_failure(listed.error().message, request.max_chars));
            return answered(truncate_chars(*listed, request.max_chars));
        }
        default:
            if (member_read_checks_first(request))
                return check_on_catalogue_then_read(request, bounds, parent);
            return answered(run_text(request, request.text, request.access, bounds));
        }
    } catch (std::bad_alloc const&) {
        return answered(make_error(member_memory_text()));
    }
}

// A reader waits for its request, as the spare one does: meanwhile it builds what the check of a
// PostgreSQL text builds on its first use (three fifths of a small read's check) and the texts of
// the catalogue statements it asks, instead of the read paying for them.
void warm_postgres_check()
{
    CheckStackAllowance stack_allowed;
    (void)read_postgres_member_text("SELECT id, lower(name) FROM t WHERE id = 1 ORDER BY 2");
    (void)postgres_catalogue_statements();
}

// The pipes move to descriptors of their own and the standard streams to the null device:
// libraries print where they like (the PostgreSQL parser writes its fatal errors to standard
// output), and none of it may pass for a message to the desktop.
std::optional<ParentChannel> take_pipes_off_standard_streams()
{
    int input = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    int output = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (input < 0 || output < 0 || null < 0)
        return std::nullopt;
    for (int standard : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO }) {
        if (::dup2(null, standard) < 0)
            return std::nullopt;
    }
    ::close(null);
    return std::optional<ParentChannel>(std::in_place, input, output);
}

} // namespace
} // namespace velmora

int main()
{
    using namespace velmora;
    auto channel = take_pipes_off_standard_streams();
    if (!channel)
        return 2;
    auto& parent = *channel;
    limit_own_memory();
    warm_postgres_check();
    auto request = parent.read_request();
    if (!request)
        return 2;
    CallEnd call;
    parent.listen(call);
    OpeningSession unused_session;
    auto reply = run(*request, call, parent, unused_session);
    reply.peak_kib = peak_kib();
    parent.send_final(reply);
    // A session opened for a text that proved no read is closed once open, after the member has
    // the answer: the server then sees a client end its session, not one vanish in the middle
    // of its handshake, which it logs.
    if (unused_session.valid())
        (void)unused_session.get();
    // The listener still waits on the input; nothing is left to clean up.
    std::_Exit(0);
}
