#pragma once

#include "base/json.h"
#include "runner/member_run.h"

#include <cstdint>
#include <map>
#include <string>

namespace velmora {

/// A member's live status as the page, the merge of member work and the self-test see it.
struct MemberStatus {
    bool running { false };
    uint64_t queued { 0 };
    TurnStats usage;
    std::string model;
};

/// Statuses by member key ("<project id>/<member id>"), copied under the member-runs lock.
using MemberStatusSnapshot = std::map<std::string, MemberStatus>;

/// The member status view: member key -> {running, queued, usage, model}; a cost total that is
/// not finite becomes null.
Json status_to_json(MemberStatusSnapshot const&);

/// A member's usage totals as the page and the log see them: {cost_usd (null when not finite),
/// input_tokens, output_tokens, turns, tool_calls}.
Json usage_to_json(TurnStats const&);

} // namespace velmora
