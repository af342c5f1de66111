// Cost of serving one request of the page from the embedded table: lookup plus a fresh brotli
// decompression, for the entry document, the largest file (the page bundle) and an unknown
// path that falls back to the entry document.
#include "desktop/assets/asset_server.h"
#include "desktop/assets/asset_table.h"
#include "desktop/assets/embedded_assets.h"

#include <algorithm>
#include <benchmark/benchmark.h>

using namespace velmora::desktop;

namespace {

std::string largest_path()
{
    auto entries = embedded_asset_table().entries();
    auto largest = std::max_element(entries.begin(), entries.end(),
        [](AssetEntry const& a, AssetEntry const& b) { return a.compressed.size() < b.compressed.size(); });
    return std::string(largest->path);
}

void serve(benchmark::State& state, std::string const& path)
{
    auto const& table = embedded_asset_table();
    size_t bytes = 0;
    for (auto _ : state) {
        auto answer = serve_asset(table, path);
        bytes += answer.body.size();
        benchmark::DoNotOptimize(answer);
    }
    state.SetBytesProcessed(int64_t(bytes));
    state.SetLabel(path);
}

void entry_document(benchmark::State& state) { serve(state, "/index.html"); }
void largest_file(benchmark::State& state) { serve(state, largest_path()); }
void unknown_path(benchmark::State& state) { serve(state, "/settings/accounts"); }

} // namespace

BENCHMARK(entry_document);
BENCHMARK(largest_file);
BENCHMARK(unknown_path);
BENCHMARK_MAIN();
