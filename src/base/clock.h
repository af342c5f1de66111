#pragma once

#include <cstdint>

namespace velmora {

/// Wall-clock time in epoch milliseconds; 0 when the clock reads before 1970.
uint64_t now_epoch_ms();

/// Wall-clock time in whole epoch seconds; 0 when the clock reads before 1970.
uint64_t now_epoch_seconds();

} // namespace velmora
