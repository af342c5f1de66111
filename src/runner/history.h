#pragma once

#include "base/json.h"
#include "base/result.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct AppState;

/// Splits a text into lines: the pieces between line feeds, a carriage return just before a
/// line feed removed with it, a last piece without a line feed kept when it is not empty.
std::vector<std::string> next_line(std::string_view text);

/// The last `count` entries of the project's log, oldest first. The file is read backwards from
/// its end, so the cost follows `count`, not the size of the log. Lines that do not parse (a
/// line being appended, a cut or corrupt line, invalid UTF-8) are skipped but still take one of
/// the `count` places; a missing or unreadable log gives no entries.
std::vector<Json> load_history_tail(std::filesystem::path const& logs_dir, std::string_view team, size_t count);

/// The page command's answer: a JSON array of the project's last `limit` log entries, oldest
/// first; refuses a project id that is not a safe file name.
Result<Json> get_events(AppState& state, std::string_view team, uint64_t limit);

} // namespace velmora
