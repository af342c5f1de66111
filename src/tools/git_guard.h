#pragma once

#include "base/result.h"
#include "tools/run_git.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora {

/// The arguments that make one git run in `folder` immune to commands named in the
/// repository's own configuration, which anyone who can write into the project (a member, the
/// author of a cloned repository) can edit: `args` behind "-c" settings that turn off
/// fsmonitor, hooks, signing and submodule recursion and disarm every filter and merge driver
/// the repository defines (drivers of the owner's global and system configuration stay), with
/// "--no-ext-diff --no-textconv" and "--ignore-submodules=dirty" after the subcommands that
/// would otherwise use them. Runs `git config` in `folder` once to find the repository's
/// drivers; fails when one of them has a name that no "-c" can address.
Result<std::vector<std::string>> guarded_git_args(std::string const& path_env, std::filesystem::path const& folder,
    std::vector<std::string> const& args);

/// `run_git` of git with `guarded_git_args`: for the runs the application makes on its own or
/// only to read (status, diffs, change lists, worktrees, members' commits and the merges of
/// their branches). The owner's own commit, push and pull use `run_git` and behave as git does.
GitRunResult run_git_guarded(std::string const& path_env, std::filesystem::path const& folder,
    std::vector<std::string> const& args, uint64_t timeout_seconds, OutputLimit limit = tool_output_limit);

} // namespace velmora
