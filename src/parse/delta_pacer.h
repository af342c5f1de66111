#pragma once

#include "parse/turn_state.h"

#include <chrono>
#include <cstddef>

namespace velmora {

/// The least time between two `delta` events of a member whose current block holds
/// `text_bytes`. Each delta carries the block's whole text so far, so a fixed rate would send
/// bytes that grow with the square of the answer's length; the gap therefore grows with the
/// text (about 32 KiB of delta text per second at most), from 70 ms up to 2 s.
std::chrono::nanoseconds delta_interval(size_t text_bytes);

/// Whether a delta carrying `text_bytes` may go out at `now`; when it may, `now` becomes the
/// time of the turn's last delta.
bool take_delta_slot(TurnState& turn, size_t text_bytes, TurnState::Clock::time_point now);

} // namespace velmora
