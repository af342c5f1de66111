/*
 * Paces streamed deltas: delta_interval turns the block's size into a wait between sends, and
 * take_delta_slot checks that wait against the turn's last delta.
 */
#include "parse/delta_pacer.h"

#include <algorithm>

namespace velmora {
namespace {

constexpr auto min_interval = std::chrono::milliseconds(70);
constexpr auto max_interval = std::chrono::seconds(2);
constexpr double bytes_per_second = 32 * 1024;

} // namespace

std::chrono::nanoseconds delta_interval(size_t text_bytes)
{
    // 64 KiB gives 2 s; 1 KiB gives about 31 ms, which is raised to 70 ms.
    auto by_size = std::chrono::nanoseconds(static_cast<int64_t>(static_cast<double>(text_bytes) / bytes_per_second * 1e9));
    return std::clamp<std::chrono::nanoseconds>(by_size, min_interval, max_interval);
}

bool take_delta_slot(TurnState& turn, size_t text_bytes, TurnState::Clock::time_point now)
{
    if (now - turn.last_delta_at <= delta_interval(text_bytes))
        return false;
    turn.last_delta_at = now;
    return true;
}

} // namespace velmora
