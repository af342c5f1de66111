#pragma once

#include "base/json.h"
#include "runner/approvals.h"

#include <future>
#include <memory>
#include <string>

namespace velmora::testing {

/// A member's tool call asked of the owner as the bridge asks it, with no thread waiting: its
/// answer, given at once when a standing rule passes it, else by whoever answers or withdraws it.
inline std::future<ApprovalAnswer> asked_approval(AppState& state, std::string const& team, std::string const& agent,
    std::string const& tool, Json input)
{
    auto answered = std::make_shared<std::promise<ApprovalAnswer>>();
    auto answer = answered->get_future();
    ask_approval(state, team, agent, tool, std::move(input), StandingRules::Apply,
        [answered](ApprovalAnswer given) { answered->set_value(std::move(given)); });
    return answer;
}

} // namespace velmora::testing
