/*
 * Reads the system clock as epoch milliseconds and clamps a negative reading to 0; seconds divide
 * that by 1000.
 */
#include "base/clock.h"

#include <chrono>

namespace velmora {

uint64_t now_epoch_ms()
{
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

uint64_t now_epoch_seconds()
{
    return now_epoch_ms() / 1000;
}

} // namespace velmora
