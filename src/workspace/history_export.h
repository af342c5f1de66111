#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

struct AppState;

/// Copies the event log of project `team` into its canonical folder as
/// `.velmora/history.jsonl`, replacing an earlier export; answers the written file's path.
Result<std::string> export_history(AppState& state, std::optional<std::filesystem::path> const& project_dir,
    std::string const& team);

} // namespace velmora
