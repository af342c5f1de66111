#pragma once

#include "base/json.h"

#include <string>
#include <string_view>

namespace velmora {

/// The event log text for project `team` made from an imported history text: every line that
/// parses as a JSON object (or null) with its "team" set to `team`, one compact line each, in
/// order; every other line is dropped.
std::string import_history_lines(std::string_view history, std::string const& team);

/// One history entry as a log line for project `team`: "team" replaced in place (or appended
/// when absent), written compactly with a line feed; null becomes {"team": team}.
std::string retag_history_line(Json entry, std::string const& team);

} // namespace velmora
