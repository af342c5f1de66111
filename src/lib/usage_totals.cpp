#include "lib/usage_totals.h"

#include "base/json_members.h"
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
// plain substring search, which keeps the scan at the speed of memory.
constexpr std::string_view usage_marker = R"("kind":"usage")";

// Ranges are read in pieces of this size, so that each byte is searched while it is still in
// the processor's cache; a line longer than this grows the piece.
constexpr size_t piece_bytes = 1024 * 1024;

// Start-up waits for the scan; more threads than this only fight over the disk.
constexpr size_t max_scan_threads = 8;

// A few ranges per thread even out files of different sizes; below this size a range costs
// more to start than it saves.
constexpr size_t ranges_per_thread = 8;
constexpr size_t min_range_bytes = 1024 * 1024;

struct UsageLine {
    std::string key;
    TurnStats stats;
};

uint64_t count_field(nlohmann::json const& data, char const* key)
{
    auto found = data.find(key);
    if (found == data.end() || !found->is_number_unsigned())
        return 0;
    return found->get<uint64_t>();
}

// The JSON reader refuses text that is not UTF-8, so a usage line is checked whole here and no
// other line needs to be.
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

    UsageLine usage { member_key(json_text_member(line, "team"), json_text_member(line, "agent")), {} };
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

// Calls `take` with every usage line of `text` (whole lines; the last may lack its line feed),
// in order.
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

struct LogFile {
    UniqueFd fd;
    uint64_t size { 0 };
};

// A part of one log: the lines that start at or after `begin` and before `end`.
struct LogRange {
    size_t file { 0 };
    uint64_t begin { 0 };
    uint64_t end { 0 };
};

// A thread's buffer, kept from one range to the next.
struct Piece {
    std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(piece_bytes);
    size_t capacity { piece_bytes };

    void grow(size_t kept)
    {
        auto bigger = std::make_unique_for_overwrite<char[]>(capacity * 2);
        std::memcpy(bigger.get(), bytes.get(), kept);
        bytes = std::move(bigger);
        capacity *= 2;
    }
};

// The usage lines of one range, in order; none when the file cannot be read (then the whole
// file counts for nothing).
std::optional<std::vector<UsageLine>> scan_range(int fd, LogRange const& range, Piece& piece)
{
    std::vector<UsageLine> lines;
    auto take = [&](UsageLine line) { lines.push_back(std::move(line)); };
    // The line that holds `begin - 1` belongs to the range before; reading from there finds
    // where this range's first line starts (right after that byte when it is a line feed).
    uint64_t offset = range.begin > 0 ? range.begin - 1 : 0;
    bool before_first_line = range.begin > 0;
    uint64_t kept_at = offset; // file offset of the piece's first byte
    size_t kept = 0;           // bytes at the piece's start: a line whose end is not read yet
    for (;;) {
        if (kept == piece.capacity)
            piece.grow(kept);
        ssize_t got = ::pread(fd, piece.bytes.get() + kept, piece.capacity - kept, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        offset += static_cast<uint64_t>(got);
        size_t size = kept + static_cast<size_t>(got);
        char* data = piece.bytes.get();
        size_t start = 0;
        if (before_first_line) {
            auto const* feed = static_cast<char const*>(std::memchr(data, '\n', size));
            if (!feed && got > 0) {
                kept = 0;
                kept_at = offset;
                continue;
            }
            if (!feed)
                return lines; // the range's first line would start past the end of the file
            start = static_cast<size_t>(feed - data) + 1;
            before_first_line = false;
        }
        if (kept_at + start >= range.end)
            return lines; // the next line is the next range's
        if (got == 0) {
            for_each_usage_line(std::string_view(data + start, size - start), take);
            return lines;
        }
        // Whole lines only, and none that starts at or past the range's end: when the end lies
        // in this piece, the range's last line ends at the first line feed from there on.
        uint64_t owned = range.end - kept_at;
        if (owned <= size) {
            size_t last_owned = static_cast<size_t>(owned) - 1;
            if (auto const* feed = static_cast<char const*>(std::memchr(data + last_owned, '\n', size - last_owned))) {
                for_each_usage_line(std::string_view(data + start, static_cast<size_t>(feed - data) + 1 - start), take);
                return lines;
            }
        }
        auto const* last_feed = static_cast<char const*>(::memrchr(data + start, '\n', size - start));
        size_t whole = last_feed ? static_cast<size_t>(last_feed - data) + 1 : start;
        for_each_usage_line(std::string_view(data + start, whole - start), take);
        kept = size - whole;
        std::memmove(data, data + whole, kept);
        kept_at += whole;
    }
}

std::vector<LogFile> open_logs(std::filesystem::path const& logs_dir)
{
    std::vector<LogFile> files;
    std::error_code error;
    std::filesystem::directory_iterator entries(logs_dir, error);
    for (auto end = std::filesystem::directory_iterator(); !error && entries != end; entries.increment(error)) {
        UniqueFd fd(::open(entries->path().c_str(), O_RDONLY | O_CLOEXEC));
        struct stat info;
        if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        files.push_back({ std::move(fd), static_cast<uint64_t>(info.st_size) });
    }
    return files;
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

UsageTotals read_usage_totals(std::filesystem::path const& logs_dir, UsageScanPlan plan)
{
    auto files = open_logs(logs_dir);
    uint64_t total_bytes = 0;
    for (auto const& file : files)
        total_bytes += file.size;

    size_t cores = std::max(1u, std::thread::hardware_concurrency());
    size_t threads = plan.threads ? plan.threads : std::min(cores, max_scan_threads);
    uint64_t range_bytes = plan.range_bytes
        ? plan.range_bytes
        : std::max<uint64_t>(min_range_bytes, total_bytes / (threads * ranges_per_thread));
    // One large log is read as fast as several small ones: every file is cut into ranges.
    std::vector<LogRange> ranges;
    for (size_t i = 0; i < files.size(); ++i) {
        uint64_t begin = 0;
        do {
            uint64_t end = std::min(files[i].size, begin + range_bytes);
            ranges.push_back({ i, begin, end });
            begin = end;
        } while (begin < files[i].size);
    }

    // Ranges are scanned side by side; their lines are then taken in order, file by file in
    // listing order, as one member's runs may continue from one file into the next.
    std::vector<std::optional<std::vector<UsageLine>>> found(ranges.size());
    std::atomic<size_t> next { 0 };
    auto scan = [&] {
        Piece piece;
        for (size_t i = next++; i < ranges.size(); i = next++)
            found[i] = scan_range(files[ranges[i].file].fd.get(), ranges[i], piece);
    };
    std::vector<std::thread> workers;
    for (size_t i = 1; i < std::min(threads, ranges.size()); ++i) // this thread is the first worker
        workers.emplace_back(scan);
    scan();
    for (auto& worker : workers)
        worker.join();

    std::vector<bool> unreadable(files.size(), false);
    for (size_t i = 0; i < ranges.size(); ++i)
        unreadable[ranges[i].file] = unreadable[ranges[i].file] || !found[i];
    UsageTotals totals;
    UsageTotals last;
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (unreadable[ranges[i].file])
            continue;
        for (auto& line : *found[i])
            add_usage_line(std::move(line), totals, last);
    }
    finish_usage_totals(totals, last);
    return totals;
}

} // namespace velmora
