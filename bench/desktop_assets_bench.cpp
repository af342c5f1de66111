// Cost of serving one request of the page from the embedded table: lookup plus a fresh brotli
// decompression, for the entry document, the largest file (the page bundle) and an unknown
// path that falls back to the entry document; each beside the brotli library alone
// decompressing the same stream.
#include "anchor/anchored.h"
#include "desktop/assets/asset_server.h"
#include "desktop/assets/asset_table.h"
#include "desktop/assets/embedded_assets.h"

#include <algorithm>
#include <brotli/decode.h>
#include <stdexcept>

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

// The brotli library alone, decompressing the stream the table holds for `path`.
void decompress(benchmark::State& state, std::string const& path)
{
    auto entries = embedded_asset_table().entries();
    auto found = std::find_if(entries.begin(), entries.end(), [&](AssetEntry const& entry) { return entry.path == path; });
    if (found == entries.end())
        throw std::runtime_error("no asset " + path);
    size_t bytes = serve_asset(embedded_asset_table(), path).body.size();
    std::string out(bytes, '\0');
    for (auto _ : state) {
        size_t size = out.size();
        if (BrotliDecoderDecompress(found->compressed.size(), reinterpret_cast<uint8_t const*>(found->compressed.data()), &size,
                reinterpret_cast<uint8_t*>(out.data()))
            != BROTLI_DECODER_RESULT_SUCCESS)
            throw std::runtime_error("brotli failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

auto const registered = [] {
    auto microseconds = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); };
    velmora::bench::anchored(
        "entry document", [](benchmark::State& state) { serve(state, "/index.html"); },
        "brotli decompressing the same stream", [](benchmark::State& state) { decompress(state, "/index.html"); })
        .both(microseconds);
    velmora::bench::anchored(
        "largest file", [](benchmark::State& state) { serve(state, largest_path()); },
        "brotli decompressing the same stream", [](benchmark::State& state) { decompress(state, largest_path()); })
        .both(microseconds);
    velmora::bench::anchored(
        "unknown path", [](benchmark::State& state) { serve(state, "/settings/accounts"); },
        "brotli decompressing the entry document's stream", [](benchmark::State& state) { decompress(state, "/index.html"); })
        .both(microseconds);
    return 0;
}();

} // namespace

VELMORA_ANCHORED_MAIN()
