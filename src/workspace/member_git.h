#pragma once

#include "config/records.h"
#include "tools/run_git.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct AppState;

// The git runs that isolation, status, diff and merge of member branches share.

/// A copy of the first project whose id equals `team` byte for byte; none when there is none.
/// Holds the config lock only for the copy.
std::optional<Team> copy_project(AppState& state, std::string_view team);

/// The project's member whose id equals `agent` byte for byte, or null.
Agent const* member_by_id(Team const& project, std::string_view agent);

/// Whether the member branch exists (`git rev-parse --verify <branch>` in the project folder).
bool member_branch_exists(AppState& state, std::filesystem::path const& project_dir, std::string const& branch);

/// `git status --porcelain` in `folder`: the member's uncommitted work, one line per path.
GitRunResult uncommitted_work(AppState& state, std::filesystem::path const& folder);

/// Whether `cwd` names an existing absolute folder. Git must never run in a blank or relative
/// member folder: it would resolve against the application's own working folder.
bool is_member_folder(std::string const& cwd);

/// The number of commits in `range` (`git rev-list --count`); 0 when git fails or prints
/// anything but a plain unsigned decimal number.
uint64_t count_revisions(AppState& state, std::filesystem::path const& folder, std::string const& range);

} // namespace velmora
