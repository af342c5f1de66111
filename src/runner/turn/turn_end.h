#pragma once

#include "base/result.h"
#include "runner/turn/member_turn.h"
#include "tools/child_process.h"

#include <string>
#include <string_view>

namespace velmora {

struct TurnState;

/// How a turn ended, from what its stream showed, how its process ended and what it wrote on
/// standard error, in this order: a usage limit in the stream; a final result; a usage-limit
/// phrase on standard error; an abnormal end (with the last 12 lines of standard error);
/// otherwise done.
TurnOutcome classify_turn_end(TurnState const& turn, Result<ExitStatus> const& exit, std::string_view error_text);

/// The last `count` lines of a text whose lines each end with "\n", joined with "\n".
std::string last_lines(std::string_view text, size_t count);

} // namespace velmora
