#pragma once

#include "config/records.h"
#include "runner/member_run.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct AppState;

/// How one member turn ended.
struct TurnOutcome {
    enum class Kind { Done, Failed, Limited };
    Kind kind { Kind::Done };
    std::string message;              // Failed: Thai text for the owner; Limited: the limit message
    std::optional<int64_t> resets_at; // Limited only
    bool produced_output { false };   // the stream showed text or a tool call
};

/// Runs one turn of `member` over `batch` on the calling thread and blocks until the provider's
/// process has ended. All arguments are copies taken by the worker; the turn never writes the
/// configuration directly.
TurnOutcome run_member_turn(AppState& state, Team const& team, Agent const& member,
    std::vector<McpServer> const& servers, std::vector<Inbox> const& batch,
    std::string const& account, bool resume);

} // namespace velmora
