/*
 * Measures and prints what a member's read costs. measure_member_reads repeats the read, resetting
 * the desktop's peak before each run and collecting the reader peaks after it, then keeps the
 * largest figures, the median time and the last answer. print_member_read writes those figures as
 * one line, beside the desktop bound and the readers' kernel limit.
 */
#include "member_read_figures.h"

#include "base/text.h"
#include "db/peak_memory.h"
#include "db_bench_support.h"
#include "member_reader/memory_limit.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace velmora::bench {

MemberReadFigures measure_member_reads(int runs, std::function<std::string()> const& read)
{
    MemberReadFigures figures;
    std::vector<double> times;
    // Each run first takes any reader peaks left from earlier reads, so the take after the read
    // counts only this run's readers.
    for (int run = 0; run < runs; ++run) {
        (void)take_member_reader_peaks();
        testing::PeakMemory peak;
        if (!peak.reset())
            throw std::runtime_error("the kernel did not reset the peak through /proc/self/clear_refs");
        times.push_back(wall_time<std::milli>([&] { figures.answer = read(); }));
        figures.desktop_rise_mib = std::max(figures.desktop_rise_mib, peak.rise_mib());
        auto readers = take_member_reader_peaks();
        // These maxima are taken apart, so the reader count and the largest peak may come from
        // different runs.
        figures.readers.readers = std::max(figures.readers.readers, readers.readers);
        figures.readers.largest_kib = std::max(figures.readers.largest_kib, readers.largest_kib);
    }
    figures.milliseconds = median(times);
    return figures;
}

void print_member_read(std::string const& what, MemberReadFigures const& figures, double desktop_bound_mib)
{
    double const reader_limit_mib = double(member_reader_memory_limit) / (1 << 20);
    std::string reader = "no reader answered           ";
    if (figures.readers.readers > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%6.1f MiB of %3.0f (%zu)", double(figures.readers.largest_kib) / 1024,
            reader_limit_mib, figures.readers.readers);
        reader = text;
        // Padded to 29 characters, the length of the no-reader text, so the columns after it line
        // up.
        reader.resize(std::max<size_t>(reader.size(), 29), ' ');
    }
    // "PAST" marks a rise above the bound.
    std::printf("%-56s desktop %6.1f MiB of %3.0f %-6s  reader %s %8.1f ms   %s\n", what.c_str(), figures.desktop_rise_mib,
        desktop_bound_mib, figures.desktop_rise_mib <= desktop_bound_mib ? "" : "PAST", reader.c_str(), figures.milliseconds,
        truncate_chars(figures.answer, 60).c_str());
}

} // namespace velmora::bench
