#pragma once

#include "runner/turn/member_turn.h"

namespace velmora {

struct AppState;
struct PreparedTurn;

/// Runs the member's provider tool for one prepared turn on the calling thread: builds its
/// command line and environment, starts it in a process group of its own (its id and handle go
/// to the member's live record, so a stop reaches the tool and everything it started), feeds it
/// the prompt, turns its output into log entries and deltas, and classifies its end. Blocks
/// until the tool and its helpers are gone; never retries.
TurnOutcome launch_member_turn(AppState& state, std::string const& team, std::string const& member,
    PreparedTurn const& turn);

} // namespace velmora
