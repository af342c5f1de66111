#pragma once

#include "base/json.h"

namespace velmora {

struct TurnStats;

/// A member's usage totals as the page and the log see them: {cost_usd (null when not finite),
/// input_tokens, output_tokens, turns, tool_calls}.
Json usage_to_json(TurnStats const& usage);

} // namespace velmora
