#pragma once

#include "base/result.h"
#include "db/call_end.h"

#include <chrono>
#include <string>

namespace velmora {

/// One member query's place among those running on one saved connection; freed when dropped.
class MemberQueryTurn {
public:
    explicit MemberQueryTurn(std::string key);
    MemberQueryTurn(MemberQueryTurn&&) noexcept;
    MemberQueryTurn& operator=(MemberQueryTurn&&) = delete;
    MemberQueryTurn(MemberQueryTurn const&) = delete;
    ~MemberQueryTurn();

private:
    std::string m_key;
};

/// Waits until fewer than `member_queries_per_connection` member queries run on the
/// connection `conn_id` of project `team`, at most `wait` long and only while `call` (when
/// given) has not ended; the place, or a Thai text that says why there is none. Members then
/// never use up the server's connections, and the owner's own work always finds one.
Result<MemberQueryTurn> wait_for_member_query_turn(std::string const& team, std::string const& conn_id, CallEnd* call,
    std::chrono::milliseconds wait);

} // namespace velmora
