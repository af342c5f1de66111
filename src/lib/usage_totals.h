#pragma once

#include "runner/member_run.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmora {

using UsageTotals = std::unordered_map<std::string, TurnStats>;

/// How the logs are divided among threads: each file into line-aligned ranges of about
/// `range_bytes`, scanned by up to `threads` threads side by side.
struct UsageScanPlan {
    size_t range_bytes { 0 }; // 0: chosen from the logs' total size and the threads
    size_t threads { 0 };     // 0: the machine's cores, at most eight
};

/// Members' usage totals read back from the event logs in `logs_dir`, by member key. A usage
/// line carries a member's running totals, so a member's total is the sum, over every run of
/// lines whose turns and input tokens never decrease, of the run's last line. A missing folder,
/// an entry that is not a readable file, and a usage line that is malformed or not UTF-8 are
/// skipped; the other lines are passed over unread beyond a substring search.
UsageTotals read_usage_totals(std::filesystem::path const& logs_dir, UsageScanPlan plan = {});

/// Adds the usage lines of one log's text to `totals`, with `last` holding each member's last
/// line so far across files. Call `finish_usage_totals` after the last file.
void scan_usage_lines(std::string_view log_text, UsageTotals& totals, UsageTotals& last);

/// Adds every member's last line to its total.
void finish_usage_totals(UsageTotals& totals, UsageTotals const& last);

} // namespace velmora
