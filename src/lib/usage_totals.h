#pragma once

#include "runner/member_run.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmora {

using UsageTotals = std::unordered_map<std::string, TurnStats>;

/// Members' usage totals read back from the event logs in `logs_dir`, by member key. A usage
/// line carries a member's running totals, so a member's total is the sum, over every run of
/// lines whose turns and input tokens never decrease, of the run's last line. A missing folder,
/// an unreadable or non-UTF-8 file and a malformed line are skipped.
UsageTotals read_usage_totals(std::filesystem::path const& logs_dir);

/// Adds the usage lines of one log's text to `totals`, with `last` holding each member's last
/// line so far across files. Call `finish_usage_totals` after the last file.
void scan_usage_lines(std::string_view log_text, UsageTotals& totals, UsageTotals& last);

/// Adds every member's last line to its total.
void finish_usage_totals(UsageTotals& totals, UsageTotals const& last);

} // namespace velmora
