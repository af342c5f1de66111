/*
 * Gathers the peaks that readers report, under one mutex, into a count and a maximum; each take
 * returns both and resets them, so every peak lands in exactly one take.
 */
#include "db/members/member_reader_peaks.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace velmora {
namespace {

std::mutex peaks_mutex;
MemberReaderPeaks noted_peaks;

} // namespace

void note_member_reader_peak(size_t peak_kib)
{
    std::lock_guard guard(peaks_mutex);
    ++noted_peaks.readers;
    noted_peaks.largest_kib = std::max(noted_peaks.largest_kib, peak_kib);
}

MemberReaderPeaks take_member_reader_peaks()
{
    std::lock_guard guard(peaks_mutex);
    return std::exchange(noted_peaks, {});
}

} // namespace velmora
