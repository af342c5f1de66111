#pragma once

#include "base/json.h"
#include "base/result.h"
#include "db/call_end.h"
#include "db/db_target.h"
#include "db/members/member_read_child.h"
#include "db/sql/sql_connection.h"

#include <string>
#include <string_view>

namespace velmora {

/// Runs a member's query on the connection of project `team` under the members' bounds: it
/// waits for its turn among the member queries of that connection and then for a place among
/// the member readers of the desktop, runs with what the member query time limit leaves after
/// those waits, and is cancelled on the server when `call` (when given) ends. The query itself
/// runs in a member reader process (`run_in_member_reader`) under a memory limit the kernel
/// enforces. The answer is its text cut at `member_result_max_chars`.
Result<std::string> run_member_query(std::string const& team, DbTarget const& target, std::string_view query, DbAccess access,
    CallEnd* call);

/// `run_member_query` for any work of a member reader (`MemberReadWork`): the same turn, time
/// limit, hang-up and reader. A turn that does not come is the outcome's failure.
MemberReaderOutcome run_member_work(std::string const& team, DbTarget const& target, MemberReadWork work,
    std::string_view text, DbAccess access, CallEnd* call);

} // namespace velmora
