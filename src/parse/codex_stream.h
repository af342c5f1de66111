#pragma once

#include "base/json.h"
#include "parse/turn_state.h"

namespace velmora {

class StreamSink;

/// Acts on one line of the codex tool's `exec --json` output: logs the member's answers,
/// reasoning, commands, tool calls, file changes, plans, usage and errors through `sink`, and
/// notes in `turn` whether the turn ended, hit a usage limit or produced output. The codex
/// stream has no partial text, so no deltas are sent. Lines of unknown shape are ignored.
void handle_codex_event(StreamSink& sink, TurnState& turn, Json const& line, TurnState::Clock::time_point now);

} // namespace velmora
