#include "db/members/member_query_run.h"

#include "db/members/member_query_gate.h"
#include "db/query_time_limits.h"
#include "db/members/member_db_query.h"
#include "db/run_query.h"

namespace velmora {

Result<std::string> run_member_query(std::string const& team, DbTarget const& target, std::string_view query, DbAccess access,
    CallEnd* call)
{
    auto limit = current_member_query_time_limit();
    auto turn = TRY(wait_for_member_query_turn(team, target.conn.id, call, limit));
    return run_query_cut(target, query, access, member_result_max_chars,
        QueryBounds { .time_limit = limit, .call = call, .narrow_to_reading = true });
}

} // namespace velmora
