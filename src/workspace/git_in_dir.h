#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

/// Runs "git -C <folder> <args>" with `path_env` as PATH and no standard input, waiting for it
/// without a time limit; answers its standard output (lossy UTF-8, untrimmed) when git exited
/// with status 0, none when it could not start or failed. Its standard error is not kept.
/// The repository's configuration cannot make it run a command (`guarded_git_args`).
std::optional<std::string> git_in_dir(std::string const& path_env, std::filesystem::path const& folder,
    std::vector<std::string> const& args);

} // namespace velmora
