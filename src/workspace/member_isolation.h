#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct AppState;

/// Moves the member into a git worktree of its own on its member branch (`on`), or back into the
/// project folder, committing what it left uncommitted and keeping the branch (`!on`); records
/// the member's `isolated` and `cwd`, saves the configuration and logs an `info` event. Answers
/// the Thai text for the owner; a failure leaves the member's record as it was. `project_dir` is
/// the project's canonical folder (none when it has none). Blocks while git runs.
Result<std::string> set_isolated(AppState& state, std::optional<std::filesystem::path> const& project_dir,
    std::string_view team, std::string_view agent, bool on);

} // namespace velmora
