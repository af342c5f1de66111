#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct AppState;

/// Merges the branch of the project's member named by `member` (an id, or a name in any case,
/// with leading "@"s allowed) into the project's current branch with a merge commit by
/// "Velmora", after committing the uncommitted work of an isolated member that is not running.
/// Answers the Thai text for the owner or the boss, also when there is nothing new to merge;
/// a merge that fails is aborted before the failure is answered, so the project is never left
/// half-merged. `project_dir` is the project's canonical folder (none when it has none). Blocks
/// while git runs; used by the page's `merge_member` and the bridge's `/merge`.
Result<std::string> merge_member_branch(AppState& state, std::optional<std::filesystem::path> const& project_dir,
    std::string_view team, std::string_view member);

} // namespace velmora
