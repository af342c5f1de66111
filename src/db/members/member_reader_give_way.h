#pragma once

#include "tools/child_process.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace velmora {

/// How long a member reader told to give way to the owner's write on its SQLite file has to let
/// go of the file (to answer and exit) before it is killed. A reader can sit inside one SQLite
/// function call that no interrupt reaches (`instr` over strings of megabytes).
inline constexpr std::chrono::milliseconds owner_give_way_limit { 200 };

/// Kills `reader` unless it has exited within `owner_give_way_limit`, on a thread of its own so
/// that the owner's write waits for every reader on the file at once; `forced` becomes true when
/// it was killed. The caller has told the reader to give way.
void kill_unless_given_way(ChildRef reader, std::shared_ptr<std::atomic<bool>> forced);

} // namespace velmora
