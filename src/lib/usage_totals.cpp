#include "lib/usage_totals.h"

#include "base/text.h"
#include "tools/unique_fd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace velmora {
namespace {

// Only lines holding this exact text can be usage lines; everything else is passed over by a
// plain substring search, which keeps the scan near disk speed.
constexpr std::string_view usage_marker = R"("kind":"usage")";

// Logs are read in pieces of this size, so that each byte is checked and searched while it is
// still in the processor's cache; a line longer than this grows the piece.
constexpr size_t piece_bytes = 1024 * 1024;

// Start-up waits for the scan; more threads than this only fight over the disk.
constexpr size_t max_scan_threads = 8;

struct UsageLine {
    std::string key;
    TurnStats stats;
};

// Log files are mostly ASCII: skip ASCII eight bytes at a time and hand only the non-ASCII
// stretches to the full decoder. No multi-byte sequence contains an ASCII byte, so cutting at
// ASCII bytes never splits a sequence.
bool is_utf8_text(std::string_view text)
{
    auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
    size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        while (i + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, bytes + i, sizeof word);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        while (i < size && bytes[i] < 0x80)
            ++i;
        size_t start = i;
        while (i < size && bytes[i] >= 0x80)
            ++i;
        if (i > start && !is_valid_utf8(text.substr(start, i - start)))
            return false;
    }
    return true;
}

uint64_t count_field(nlohmann::json const& data, char const* key)
{
    auto found = data.find(key);
    if (found == data.end() || !found->is_number_unsigned())
        return 0;
    return found->get<uint64_t>();
}

std::string text_field(nlohmann::json const& line, char const* key)
{
    auto found = line.find(key);
    if (found == line.end() || !found->is_string())
        return {};
    return found->get<std::string>();
}

std::optional<UsageLine> parse_usage_line(std::string_view text)
{
    auto line = nlohmann::json::parse(text, nullptr, false);
    if (line.is_discarded() || !line.is_object())
        return std::nullopt;
    // The marker may also sit inside a nested value (a tool's output quoting a log line):
    // only the line's own kind counts.
    auto kind = line.find("kind");
    if (kind == line.end() || !kind->is_string() || kind->get_ref<std::string const&>() != "usage")
        return std::nullopt;

    UsageLine usage { member_key(text_field(line, "team"), text_field(line, "agent")), {} };
    if (auto data = line.find("data"); data != line.end() && data->is_object()) {
        if (auto cost = data->find("cost_usd"); cost != data->end() && cost->is_number())
            usage.stats.cost_usd = cost->get<double>();
        usage.stats.input_tokens = count_field(*data, "input_tokens");
        usage.stats.output_tokens = count_field(*data, "output_tokens");
        usage.stats.turns = count_field(*data, "turns");
        usage.stats.tool_calls = count_field(*data, "tool_calls");
    }
    return usage;
}

// Calls `take` with every usage line of `text`, in order.
template<typename Take>
void for_each_usage_line(std::string_view text, Take&& take)
{
    size_t line_start = 0;
    while (line_start < text.size()) {
        auto const* found = static_cast<char const*>(::memmem(
            text.data() + line_start, text.size() - line_start, usage_marker.data(), usage_marker.size()));
        if (!found)
            return;
        auto marker = static_cast<size_t>(found - text.data());
        // Lines before the marker's line hold no marker: move to the start of its line.
        if (auto const* before = static_cast<char const*>(::memrchr(text.data() + line_start, '\n', marker - line_start)))
            line_start = static_cast<size_t>(before - text.data()) + 1;
        auto line_end = text.find('\n', marker);
        auto next_start = line_end == std::string_view::npos ? text.size() : line_end + 1;
        if (line_end == std::string_view::npos)
            line_end = text.size();
        else if (line_end > line_start && text[line_end - 1] == '\r')
            --line_end;
        if (auto usage = parse_usage_line(text.substr(line_start, line_end - line_start)))
            take(std::move(*usage));
        line_start = next_start;
    }
}

void add_usage_line(UsageLine line, UsageTotals& totals, UsageTotals& last)
{
    auto previous = last.find(line.key);
    if (previous == last.end()) {
        last.emplace(std::move(line.key), line.stats);
        return;
    }
    // Totals only grow within one run of the member; a drop means a new run began.
    if (line.stats.turns < previous->second.turns || line.stats.input_tokens < previous->second.input_tokens)
        totals[line.key].add(previous->second);
    previous->second = line.stats;
}

// The usage lines of one log file, or none when it cannot be read or is not UTF-8 (then it
// counts for nothing, whatever it held).
std::optional<std::vector<UsageLine>> read_log_usage(std::filesystem::path const& path, std::unique_ptr<char[]>& piece,
    size_t& capacity)
{
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info;
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;

    std::vector<UsageLine> lines;
    auto take = [&](UsageLine line) { lines.push_back(std::move(line)); };
    size_t kept = 0; // the start of a line whose end has not been read yet
    for (;;) {
        if (kept == capacity) {
            auto bigger = std::make_unique_for_overwrite<char[]>(capacity * 2);
            std::memcpy(bigger.get(), piece.get(), kept);
            piece = std::move(bigger);
            capacity *= 2;
        }
        ssize_t got = ::read(file.get(), piece.get() + kept, capacity - kept);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        size_t size = kept + static_cast<size_t>(got);
        if (got == 0) {
            std::string_view rest(piece.get(), size);
            if (!is_utf8_text(rest))
                return std::nullopt;
            for_each_usage_line(rest, take);
            return lines;
        }
        // Whole lines only: a line feed is ASCII, so no character is split either.
        auto const* last_feed = static_cast<char const*>(::memrchr(piece.get(), '\n', size));
        if (!last_feed) {
            kept = size;
            continue;
        }
        size_t whole = static_cast<size_t>(last_feed - piece.get()) + 1;
        std::string_view complete(piece.get(), whole);
        if (!is_utf8_text(complete))
            return std::nullopt;
        for_each_usage_line(complete, take);
        kept = size - whole;
        std::memmove(piece.get(), piece.get() + whole, kept);
    }
}

} // namespace

void scan_usage_lines(std::string_view log_text, UsageTotals& totals, UsageTotals& last)
{
    for_each_usage_line(log_text, [&](UsageLine line) { add_usage_line(std::move(line), totals, last); });
}

void finish_usage_totals(UsageTotals& totals, UsageTotals const& last)
{
    for (auto const& [key, stats] : last)
        totals[key].add(stats);
}

UsageTotals read_usage_totals(std::filesystem::path const& logs_dir)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    std::filesystem::directory_iterator entries(logs_dir, error);
    for (auto end = std::filesystem::directory_iterator(); !error && entries != end; entries.increment(error))
        files.push_back(entries->path());

    // Files are scanned side by side; their lines are then taken in listing order, as one
    // member's runs may continue from one file into the next.
    std::vector<std::optional<std::vector<UsageLine>>> found(files.size());
    std::atomic<size_t> next { 0 };
    auto scan_files = [&] {
        size_t capacity = piece_bytes;
        auto piece = std::make_unique_for_overwrite<char[]>(capacity);
        for (size_t i = next++; i < files.size(); i = next++)
            found[i] = read_log_usage(files[i], piece, capacity);
    };
    size_t cores = std::max(1u, std::thread::hardware_concurrency());
    size_t workers = std::min({ files.size(), cores, max_scan_threads });
    std::vector<std::thread> threads;
    for (size_t i = 1; i < workers; ++i) // this thread is the first worker
        threads.emplace_back(scan_files);
    scan_files();
    for (auto& thread : threads)
        thread.join();

    UsageTotals totals;
    UsageTotals last;
    for (auto& lines : found) {
        if (!lines)
            continue;
        for (auto& line : *lines)
            add_usage_line(std::move(line), totals, last);
    }
    finish_usage_totals(totals, last);
    return totals;
}

} // namespace velmora
