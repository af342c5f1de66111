#include "db/members/member_query_run.h"

#include "db/members/member_db_query.h"
#include "db/members/member_query_gate.h"
#include "db/members/member_read_child.h"
#include "db/query_time_limits.h"

namespace velmora {

Result<std::string> run_member_query(std::string const& team, DbTarget const& target, std::string_view query, DbAccess access,
    CallEnd* call)
{
    auto limit = current_member_query_time_limit();
    auto turn = TRY(wait_for_member_query_turn(team, target.conn.id, call, limit));
    // Whatever the server sends is read by a process of its own under a memory limit.
    MemberReadRequest request { .target = target, .text = std::string(query), .access = access, .time_limit = limit,
        .max_chars = member_result_max_chars };
    return run_in_member_reader(request, call).answer;
}

} // namespace velmora
