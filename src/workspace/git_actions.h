#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// The `.gitignore` that "init" gives a folder without one.
inline constexpr std::string_view default_gitignore
    = "node_modules/\ndist/\nbuild/\ntarget/\n.env\n.env.*\n*.log\n.DS_Store\n";

/// Runs one of the owner's repository actions ("identity", "init", "commit", "push", "pull",
/// "remote") in the project's canonical folder, with `a` and `b` as its values; answers the last
/// git run's output, or the first failing run's output. Blocks while git runs.
Result<std::string> git_action(std::string const& path_env, std::optional<std::filesystem::path> const& project_dir,
    std::string_view action, std::string const& a, std::string const& b);

} // namespace velmora
