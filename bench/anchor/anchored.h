#pragma once

// Every figure a benchmark prints stands beside its anchor: the tool or the bare library doing
// the same work, measured in the same run. A figure and its anchor are registered together;
// after all benchmarks ran, a table gives each figure, its anchor and their ratio (medians when
// the run was repeated with --benchmark_repetitions).

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace velmora::bench {

using BenchmarkBody = std::function<void(benchmark::State&)>;

/// The pair of benchmarks, for adding arguments, units and the like to both alike.
class Anchored {
public:
    Anchored(benchmark::internal::Benchmark* figure, benchmark::internal::Benchmark* anchor)
        : m_figure(figure)
        , m_anchor(anchor)
    {
    }

    /// Applies `configure` to the figure and to its anchor.
    Anchored& both(std::function<void(benchmark::internal::Benchmark*)> const& configure)
    {
        configure(m_figure);
        configure(m_anchor);
        return *this;
    }

private:
    benchmark::internal::Benchmark* m_figure;
    benchmark::internal::Benchmark* m_anchor;
};

/// Registers `figure` as `name` and `anchor` beside it, described by `anchor_name`. Counters
/// both report under one name (a memory figure, say) are set side by side as well.
Anchored anchored(std::string const& name, BenchmarkBody figure, std::string const& anchor_name, BenchmarkBody anchor);

/// Runs the benchmarks chosen on the command line, then prints the table of figures and anchors.
int run_anchored(int argc, char** argv);

} // namespace velmora::bench

#define VELMORA_ANCHORED_MAIN()                                                                                    \
    int main(int argc, char** argv) { return ::velmora::bench::run_anchored(argc, argv); }
