#include "db/members/member_query_run.h"

#include "db/members/member_db_query.h"
#include "db/members/member_query_gate.h"
#include "db/members/member_read_child.h"
#include "db/members/member_reader_places.h"
#include "db/query_bounds.h"
#include "db/query_time_limits.h"

#include <algorithm>

namespace velmora {

MemberReaderOutcome run_member_work(std::string const& team, DbTarget const& target, MemberReadWork work,
    std::string_view text, DbAccess access, CallEnd* call)
{
    using Clock = std::chrono::steady_clock;
    auto limit = current_member_query_time_limit();
    // One deadline for the whole query, its waits included: the member has its answer within
    // the limit (and the reader's small margin) of asking, however long the queues were.
    auto deadline = Clock::now() + limit;
    auto turn = wait_for_member_query_turn(team, target.conn.id, call, limit);
    if (!turn.ok())
        return { turn.release_error(), {}, {} };
    auto place = wait_for_member_reader_place(call, deadline);
    if (!place.ok())
        return { place.release_error(), {}, {} };
    auto left = std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()), std::chrono::milliseconds(1));
    // Whatever the member or the server sends is read by a process of its own under a memory limit.
    MemberReadRequest request { .target = target, .work = work, .text = std::string(text), .access = access,
        .time_limit = left, .max_chars = member_result_max_chars };
    auto outcome = run_in_member_reader(request, call, std::move(place.value()));
    // The member is told the limit that holds, not what the queues left of it.
    if (!outcome.answer.ok() && outcome.answer.error().message == time_limit_text(left))
        outcome.answer = make_error(time_limit_text(limit));
    return outcome;
}

Result<std::string> run_member_query(std::string const& team, DbTarget const& target, std::string_view query, DbAccess access,
    CallEnd* call)
{
    auto outcome = run_member_work(team, target, MemberReadWork::Run, query, access, call);
    // A reader that found the text no read ran nothing: never an empty answer.
    if (outcome.no_read)
        return make_error(outcome.no_read->refusal.value_or(member_reader_failed_text()));
    return std::move(outcome.answer);
}

} // namespace velmora
