#pragma once

#include "base/result.h"

#include <string>
#include <vector>

namespace velmora {

/// Refuses, with a Thai text naming it, a command that may hold its connection without end
/// waiting for data or for other clients (BLPOP, XREAD BLOCK, WAIT, SUBSCRIBE, MONITOR ...):
/// a member's command must answer within its time limit.
Status refuse_blocking_redis_command(std::vector<std::string> const& tokens);

} // namespace velmora
