#pragma once

#include "tools/child_process.h"

#include <filesystem>
#include <string>

namespace velmora {

/// Makes one git run immune to commands named in the repository's own configuration, which
/// anyone who can write into the project (a member, the author of a cloned repository) can
/// edit: no fsmonitor, no hooks, no signing program, no external diff or textconv, no filter
/// or merge driver defined by the repository, and no recursion into submodules (whose own
/// configuration is just as open). Drivers from the owner's global and system configuration
/// stay in force. `options` must run git in `folder`; its first non-option argument is the
/// subcommand. Runs `git config` in `folder` once to find the repository's drivers.
void guard_against_repository_commands(SpawnOptions& options, std::string const& path_env,
    std::filesystem::path const& folder);

} // namespace velmora
