#pragma once

#include "base/json.h"
#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct AppState;

// The project's terminals: the owner's login shell on a pseudo-terminal, one reader thread
// each, kept in the terminal table. The table lock is held while a terminal is written to, so
// writes wait for each other; a close holds it only to take the session out and kills the
// shell after. The reader takes a terminal's buffer lock alone for each chunk and the table
// lock alone at its end, and no event is sent under either.

/// Starts a login shell on a new pseudo-terminal of at least 20 by 4 in `project_dir` (HOME
/// when the project has no folder) and its reader thread; {id, title}, or the failure text.
Result<Json> open_terminal(std::shared_ptr<AppState> const& state, std::string const& team,
    std::optional<std::filesystem::path> const& project_dir, uint16_t cols, uint16_t rows);

/// Writes the bytes to the terminal as typed keys; fails when it is not open or the write fails.
Status write_terminal(AppState& state, std::string const& id, std::string_view data);

/// Sets the terminal's size to at least 10 by 2; an unknown id or a failure does nothing.
void resize_terminal(AppState& state, std::string const& id, uint16_t cols, uint16_t rows);

/// Removes the terminal, hangs up its shell (killing it when it lingers) and releases it; the
/// reader then ends and sends "term_exit". An unknown id does nothing.
void close_terminal(AppState& state, std::string const& id);

/// [{id, title}] of the project's open terminals, sorted by title byte by byte.
Json list_terminals(AppState& state, std::string const& team);

/// {data, end}: the replay buffer in base64 and its running count; {"", 0} for an unknown id.
Json terminal_buffer(AppState& state, std::string const& id);

} // namespace velmora
