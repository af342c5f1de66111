#pragma once

#include "runner/turn/member_turn.h"

#include <functional>

namespace velmora {

/// The member turn as the worker calls it; the same arguments as `run_member_turn`.
using TurnRunner = std::function<TurnOutcome(AppState&, Team const&, Agent const&, std::vector<McpServer> const&,
    std::vector<Inbox> const&, std::string const& account, bool resume)>;

/// Replaces the turn for every batch started afterwards. Tests install a scripted turn here;
/// an empty runner restores `run_member_turn`, the real provider process.
void set_turn_runner(TurnRunner);

/// Runs one turn through the installed runner (by default `run_member_turn`).
TurnOutcome run_turn(AppState& state, Team const& team, Agent const& member, std::vector<McpServer> const& servers,
    std::vector<Inbox> const& batch, std::string const& account, bool resume);

} // namespace velmora
