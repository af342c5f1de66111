#pragma once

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

} // namespace velmora
