#pragma once

#include "base/json.h"
#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct AppState;

/// `WorktreeStatus` of the project: {base, members: [{agent, isolated, branch, has_branch, path,
/// ahead, behind, uncommitted, stat}]} in member order; an empty array when the project or its
/// folder is not found. `project_dir` is the project's canonical folder (none when it has none).
/// Runs up to five git commands per member, one after another.
Json worktree_status(AppState& state, std::optional<std::filesystem::path> const& project_dir, std::string_view team);

/// The member branch against the project's current branch (`git diff base...branch`), cut to
/// 300,000 characters; git's own error text when the branch is missing.
Result<std::string> worktree_diff(AppState& state, std::optional<std::filesystem::path> const& project_dir,
    std::string_view team, std::string_view agent);

} // namespace velmora
