/*
 * Registers each figure benchmark together with an anchor benchmark whose name is the figure's
 * name followed by " @anchor", then prints a comparison table after the normal console output.
 * `anchored` records the anchor's description in a process-wide map keyed by the figure's name and
 * registers both benchmarks. `run_anchored` runs the selected benchmarks through AnchoredReporter,
 * whose ReportRuns keeps one measurement per name and side. Finalize then prints a row for each
 * name that has both sides, in the order the names first appeared, with the anchor's time
 * converted to the figure's unit.
 */
#include "anchor/anchored.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

namespace velmora::bench {
namespace {

// Marks the anchor's benchmark name; what precedes it is the figure's name.
constexpr std::string_view anchor_mark = " @anchor";

// One kept result: the adjusted real time, the unit it is expressed in, and the benchmark's
// counters other than the two rate counters.
struct Measured {
    double time { 0 };
    benchmark::TimeUnit unit { benchmark::kNanosecond };
    std::map<std::string, double> counters;
};

// The two sides kept under one name. Either side stays empty if that run errored, was filtered out
// on the command line, or never ran.
struct Row {
    std::optional<Measured> figure;
    std::optional<Measured> anchor;
};

// A function-local static, so the map already exists when `anchored` is called from another file's
// static initializer.
std::map<std::string, std::string>& anchor_names()
{
    static std::map<std::string, std::string> names;
    return names;
}

char const* unit_text(benchmark::TimeUnit unit)
{
    switch (unit) {
    case benchmark::kNanosecond:
        return "ns";
    case benchmark::kMicrosecond:
        return "us";
    case benchmark::kMillisecond:
        return "ms";
    case benchmark::kSecond:
        return "s";
    }
    // Reached only for a unit outside the four cases, which prints without a unit suffix.
    return "";
}

// GetTimeUnitMultiplier gives the count of that unit per second. For example, 2 ms shown in
// microseconds is 2 * 1e6 / 1e3 = 2000.
double in_unit(Measured const& measured, benchmark::TimeUnit unit)
{
    return measured.time * benchmark::GetTimeUnitMultiplier(unit) / benchmark::GetTimeUnitMultiplier(measured.unit);
}

// Collects every run while the console prints it as usual.
class AnchoredReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const& runs) override
    {
        // The console prints first, so the usual output appears unchanged.
        ConsoleReporter::ReportRuns(runs);
        for (auto const& run : runs) {
            if (run.error_occurred)
                continue;
            // Repeated runs report a median, which stands in for them; a single run stands alone.
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // When repetitions exceed one, the per-iteration runs and the other aggregates (such
            // as mean and stddev) are skipped, and only the median is kept.
            if (!median && !(run.run_type == Run::RT_Iteration && run.repetitions <= 1))
                continue;
            auto name = run.run_name.str();
            bool is_anchor = false;
            // Removing the mark gives both sides one key. The mark sits in the function part of
            // the name, so "x @anchor/waiting:100/real_time" becomes "x/waiting:100/real_time",
            // the figure's own name.
            if (auto mark = name.find(anchor_mark); mark != std::string::npos) {
                name.erase(mark, anchor_mark.size());
                is_anchor = true;
            }
            Measured measured { run.GetAdjustedRealTime(), run.time_unit, {} };
            // Rates restate the time; only the benchmark's own counters are set side by side.
            for (auto const& [counter, value] : run.counters) {
                if (counter != "bytes_per_second" && counter != "items_per_second")
                    measured.counters[counter] = value.value;
            }
            // A later run with the same name and side replaces the earlier one.
            auto& row = m_rows[name];
            (is_anchor ? row.anchor : row.figure) = std::move(measured);
            // m_rows is ordered by name, so first-appearance order is kept separately and checked
            // by a linear search.
            if (std::find(m_order.begin(), m_order.end(), name) == m_order.end())
                m_order.push_back(name);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nfigure beside its anchor (same run; ratio = figure / anchor)\n");
        for (auto const& name : m_order) {
            auto const& row = m_rows[name];
            // Names that are missing a figure or an anchor are left out of the table.
            if (!row.figure || !row.anchor)
                continue;
            // The longest registered name that begins the run's name is its family.
            std::string anchor_name = "anchor";
            size_t matched = 0;
            // Run names carry argument and option suffixes, so descriptions are matched by prefix.
            // The longest prefix wins when one registered name begins another. Without a match,
            // the label is "anchor".
            for (auto const& [registered, described] : anchor_names()) {
                if (name.starts_with(registered) && registered.size() > matched) {
                    anchor_name = described;
                    matched = registered.size();
                }
            }
            // Both in the figure's unit.
            auto unit = row.figure->unit;
            double figure = row.figure->time;
            // A zero anchor time prints a ratio of 0 instead of dividing by zero.
            double anchor = in_unit(*row.anchor, unit);
            std::printf("  %s: %.4g %s | %s: %.4g %s | ratio %.2f\n", name.c_str(), figure, unit_text(unit),
                anchor_name.c_str(), anchor, unit_text(unit), anchor > 0 ? figure / anchor : 0.0);
            // Only counters present on both sides are printed. A counter that only the figure
            // reports is not shown.
            for (auto const& [counter, value] : row.figure->counters) {
                auto other = row.anchor->counters.find(counter);
                if (other == row.anchor->counters.end())
                    continue;
                std::printf("      %s: %.4g | anchor %.4g | ratio %.2f\n", counter.c_str(), value, other->second,
                    other->second != 0 ? value / other->second : 0.0);
            }
        }
    }

private:
    // The latest measurements for each name with its mark removed.
    std::map<std::string, Row> m_rows;
    // Names in the order they were first reported.
    std::vector<std::string> m_order;
};

} // namespace

Anchored anchored(std::string const& name, BenchmarkBody figure, std::string const& anchor_name, BenchmarkBody anchor)
{
    // Registering the same name again replaces its description.
    anchor_names()[name] = anchor_name;
    auto* figure_benchmark = benchmark::RegisterBenchmark(name.c_str(), figure);
    auto* anchor_benchmark = benchmark::RegisterBenchmark((name + std::string(anchor_mark)).c_str(), anchor);
    return Anchored(figure_benchmark, anchor_benchmark);
}

int run_anchored(int argc, char** argv)
{
    // Initialize consumes the benchmark's own flags. Any argument left over is reported, and the
    // program exits with 1 before anything runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    AnchoredReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace velmora::bench
