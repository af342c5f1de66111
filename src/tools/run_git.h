#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora {

/// The verdict and whole output of one tool run.
struct GitRunResult {
    bool ok { false }; // ran, ended by itself and exited with status 0
    std::string out;   // standard output then standard error, trimmed; or the failure text
};

/// Runs `program` (a bare name is looked up on `path_env`, never on our own PATH) with `args` in
/// `folder`, with no standard input, no terminal prompts and ssh in batch mode, and waits for it
/// for at most `timeout_seconds`, after which the program and everything it started are killed.
/// Blocks its caller; takes no lock; never fails other than through the result.
GitRunResult run_git(std::string const& path_env, std::filesystem::path const& folder, std::string const& program,
    std::vector<std::string> const& args, uint64_t timeout_seconds);

/// `run_git` of git for the runs the application makes on its own or only to read (status,
/// diffs, change lists, worktrees, merges of members' branches, members' commits): the
/// repository's configuration, which a member can edit, cannot make them run a command
/// (`guard_against_repository_commands`). The owner's own commit, push and pull use `run_git`,
/// and behave as git does.
GitRunResult run_git_guarded(std::string const& path_env, std::filesystem::path const& folder,
    std::vector<std::string> const& args, uint64_t timeout_seconds);

} // namespace velmora
