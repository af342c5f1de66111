#include "db/members/member_query_run.h"

#include "db/members/member_db_query.h"
#include "db/members/member_query_gate.h"
#include "db/members/member_read_child.h"
#include "db/query_time_limits.h"

namespace velmora {

MemberReaderOutcome run_member_work(std::string const& team, DbTarget const& target, MemberReadWork work,
    std::string_view text, DbAccess access, CallEnd* call)
{
    auto limit = current_member_query_time_limit();
    auto turn = wait_for_member_query_turn(team, target.conn.id, call, limit);
    if (!turn.ok())
        return { turn.release_error(), {}, {} };
    // Whatever the member or the server sends is read by a process of its own under a memory limit.
    MemberReadRequest request { .target = target, .work = work, .text = std::string(text), .access = access,
        .time_limit = limit, .max_chars = member_result_max_chars };
    return run_in_member_reader(request, call);
}

Result<std::string> run_member_query(std::string const& team, DbTarget const& target, std::string_view query, DbAccess access,
    CallEnd* call)
{
    return run_member_work(team, target, MemberReadWork::Run, query, access, call).answer;
}

} // namespace velmora
