#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// The member's git branch: "velmora/" and the slug of its name.
std::string member_branch(std::string_view member_name);

/// The member's handoff file, `.velmora/memory/<slug>.md` in the project folder; none when the
/// project folder is not an existing folder or the name slugs to nothing.
std::optional<std::filesystem::path> member_memory_file(std::filesystem::path const& project_dir,
    std::string_view member_name);

/// The member's worktree folder, `worktrees/<project id>/<slug>` in the data directory; refuses
/// a project id that is not a safe file name and a name that slugs to nothing.
Result<std::filesystem::path> member_worktree(std::filesystem::path const& data_dir, std::string_view team_id,
    std::string_view member_name);

} // namespace velmora
