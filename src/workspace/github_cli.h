#pragma once

#include "base/json.h"
#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

/// {installed, logged_in, user} of the GitHub tool `gh` (only {installed false, logged_in false}
/// when it cannot be run); `user` is the account name from "gh auth status", null when it names
/// none. Never fails. Runs in the folder HOME names.
Json gh_status(std::string const& path_env);

/// Creates the GitHub repository `name` (public or private) from the project's canonical folder,
/// adds it as "origin" and pushes; answers gh's output. Refuses a name with other characters
/// than ASCII letters, digits, "-", "_", "." and "/", and a repository without a commit.
Result<std::string> gh_create(std::string const& path_env, std::optional<std::filesystem::path> const& project_dir,
    std::string const& name, bool is_private);

} // namespace velmora
