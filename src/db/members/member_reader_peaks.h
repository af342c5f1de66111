#pragma once

#include <cstddef>

namespace velmora {

/// What the member readers that answered since the last take reported of their peak resident
/// memory (VmHWM): how many reported, and the largest. Benchmarks, which see a member's read only
/// through its answer, take it around the read to show the reader's share beside its limit.
struct MemberReaderPeaks {
    size_t readers { 0 };
    size_t largest_kib { 0 };
};

/// Adds one reader's reported peak; `run_in_member_reader` calls it for each reader that answered.
void note_member_reader_peak(size_t peak_kib);

/// The peaks noted since the last take, across this process's threads, and starts anew.
MemberReaderPeaks take_member_reader_peaks();

} // namespace velmora
