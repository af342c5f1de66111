#pragma once

// What the database benchmarks share: their test servers' variables, wall times and medians,
// running an engine's command-line client, and a main that reports a failed run.

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::bench {

/// The value of a variable the test servers' script exports; throws, saying `how` to get it,
/// when it is missing or empty.
std::string server_variable(char const* name, std::string const& how);

/// Runs an engine's command-line client with its output captured, for at most 30 seconds;
/// throws when it fails. The size of what it printed.
size_t run_client(std::string program, std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> environment = {});

/// The wall time of one call of `work`, in `Unit`s (std::milli, std::micro).
template<typename Unit>
double wall_time(std::function<void()> const& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, Unit>(std::chrono::steady_clock::now() - start).count();
}

/// The median of `times`.
inline double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

/// The median wall time of `runs` calls of `work` after one call that warms caches, in `Unit`s.
template<typename Unit>
double median_time(int runs, std::function<void()> const& work)
{
    work();
    std::vector<double> times;
    for (int run = 0; run < runs; ++run)
        times.push_back(wall_time<Unit>(work));
    return median(times);
}

/// Ours and the anchor timed in turn: the median of each in `Unit`s, and the median of the
/// ratios of the runs taken side by side. The ratio is read from pairs so that a machine whose
/// speed jumps between two levels during the run (a server thread moved to another core) weighs
/// on both sides of each pair alike, rather than on whichever side's median it happens to move.
struct PairedTimes {
    double ours;
    double anchor;
    double ratio;
};

/// `pause` is waited before each pair, outside the timed work.
template<typename Unit>
PairedTimes paired_median_times(int runs, std::function<void()> const& ours, std::function<void()> const& anchor,
    std::chrono::milliseconds pause = {})
{
    ours();
    anchor();
    std::vector<double> our_times;
    std::vector<double> anchor_times;
    std::vector<double> ratios;
    for (int run = 0; run < runs; ++run) {
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
        our_times.push_back(wall_time<Unit>(ours));
        anchor_times.push_back(wall_time<Unit>(anchor));
        ratios.push_back(our_times.back() / anchor_times.back());
    }
    return { median(our_times), median(anchor_times), median(ratios) };
}

/// The whole command as the page calls it, beside its anchor: each run times a trivial
/// command's round trip, the command and the anchor in turn. `ours` is the command's median
/// less the round trip's; the ratio is the median of each run's command, less the round trip's
/// median, over its anchor.
struct WholeCommandTimes {
    double round_trip;
    double ours;
    double anchor;
    double ratio;
};

template<typename Unit>
WholeCommandTimes whole_command_times(int runs, std::function<void()> const& round_trip, std::function<void()> const& ours,
    std::function<void()> const& anchor)
{
    round_trip();
    ours();
    anchor();
    std::vector<double> trip_times;
    std::vector<double> our_times;
    std::vector<double> anchor_times;
    for (int run = 0; run < runs; ++run) {
        trip_times.push_back(wall_time<Unit>(round_trip));
        our_times.push_back(wall_time<Unit>(ours));
        anchor_times.push_back(wall_time<Unit>(anchor));
    }
    double const trip = median(trip_times);
    std::vector<double> ratios;
    for (int run = 0; run < runs; ++run)
        ratios.push_back((our_times[run] - trip) / anchor_times[run]);
    return { trip, median(our_times) - trip, median(anchor_times), median(ratios) };
}

/// Runs `run`; a failure is printed as "<name>: <what>" and ends the program with status 1.
int run_bench(char const* name, std::function<void()> const& run);

} // namespace velmora::bench
