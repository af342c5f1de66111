#pragma once

// What one member's read, or several at once, costs the desktop process and the member readers
// that ran it, measured around the read as a member makes it: the desktop's peak rise (VmHWM
// above the resident memory just before, the peak reset through /proc/self/clear_refs), the
// largest peak a reader reported with its answer, the wall time and what the member received.

#include "db/members/member_reader_peaks.h"

#include <functional>
#include <string>

namespace velmora::bench {

struct MemberReadFigures {
    double desktop_rise_mib { 0 };
    MemberReaderPeaks readers;
    double milliseconds { 0 };
    std::string answer;
};

/// Runs `read` `runs` times; it returns what the member received (an answer or its refusal).
/// The largest desktop rise and reader peak of the runs, the median time, the last answer.
MemberReadFigures measure_member_reads(int runs, std::function<std::string()> const& read);

/// What a member receives from `answer`: its text, or "refused: " and the refusal.
template<typename Answer>
std::string received(Answer const& answer)
{
    return answer.ok() ? *answer : "refused: " + answer.error().message;
}

/// One line: `what`, the desktop's rise beside `desktop_bound_mib`, the readers' largest peak
/// beside their kernel limit, the time and the answer shortened.
void print_member_read(std::string const& what, MemberReadFigures const& figures, double desktop_bound_mib);

} // namespace velmora::bench
