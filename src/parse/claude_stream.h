#pragma once

#include "base/json.h"
#include "parse/turn_state.h"

namespace velmora {

class StreamSink;

/// Acts on one line of the claude tool's stream-JSON output: logs the member's text, thinking,
/// tool calls and results, plans, usage, summaries and errors through `sink`, streams partial
/// text as deltas, and notes in `turn` whether a result, a usage limit or output was seen.
/// Lines of unknown shape are ignored; nothing is ever reported as a failure.
void handle_claude_event(StreamSink& sink, TurnState& turn, Json const& line, TurnState::Clock::time_point now);

} // namespace velmora
