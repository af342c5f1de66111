#pragma once

#include "db/members/member_db_query.h"

#include <future>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::testing {

/// A member's query as the bridge runs it, on this thread, its answer waited for here: at once for
/// a read, once the owner has answered for a write the owner is asked about.
inline Result<std::string> member_query_answer(DbHost& host, std::string const& team, std::string const& agent,
    std::string_view database, std::string_view query, CallEnd* call = nullptr)
{
    auto answered = std::make_shared<std::promise<Result<std::string>>>();
    auto answer = answered->get_future();
    member_db_query(host, team, agent, database, query, call,
        [answered](Result<std::string> result) { answered->set_value(std::move(result)); });
    return answer.get();
}

} // namespace velmora::testing
