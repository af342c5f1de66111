/*
 * Finds a page file by path with a binary search over the sorted entries and inflates its brotli
 * stream again on every call, returning a new string. A stream that does not decode, or a decoder
 * that cannot be created, ends the process with a message on stderr instead of returning an error.
 */
#include "desktop/assets/asset_table.h"

#include <algorithm>
#include <brotli/decode.h>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace velmora::desktop {

namespace {

// The table is data of the program itself, so a stream that does not decode means the build
// produced a broken program: stop rather than serve half a page.
[[noreturn]] void corrupt_entry(std::string_view path)
{
    std::fprintf(stderr, "embedded asset %.*s does not decompress\n", int(path.size()), path.data());
    std::abort();
}

std::string decompress(AssetEntry const& entry)
{
    // The decoder state is owned with the library's destroy function as deleter, so the successful
    // return frees it.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state)
        corrupt_entry(entry.path);

    std::string out;
    size_t available_in = entry.compressed.size();
    auto const* next_in = reinterpret_cast<uint8_t const*>(entry.compressed.data());
    // Output goes through a fixed 64 KiB stack buffer. Each pass appends what was written (sizeof
    // buffer minus what is left), so a 150 KiB file takes three passes: 64, 64 and then 22 KiB.
    uint8_t buffer[64 * 1024];
    for (;;) {
        size_t available_out = sizeof buffer;
        uint8_t* next_out = buffer;
        auto result = BrotliDecoderDecompressStream(
            state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<char const*>(buffer), sizeof buffer - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS)
            return out;
        // Any other result, NEEDS_MORE_INPUT included, comes after the whole compressed stream was
        // handed over, so it means the stream is broken or cut short.
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            corrupt_entry(entry.path);
    }
}

} // namespace

AssetTable::AssetTable(std::span<AssetEntry const> entries, std::span<std::string_view const> script_hashes)
    : m_entries(entries)
    , m_script_hashes(script_hashes)
{
}

std::optional<std::string> AssetTable::lookup(std::string_view path) const
{
    // lower_bound needs the entries sorted by path in string_view's own order. It yields the first
    // entry not below `path`, so an exact match must still be checked.
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), path,
        [](AssetEntry const& entry, std::string_view key) { return entry.path < key; });
    if (it == m_entries.end() || it->path != path)
        return std::nullopt;
    return decompress(*it);
}

} // namespace velmora::desktop
