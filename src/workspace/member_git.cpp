/*
 * Small lookups shared by member isolation, status, diff and merge. The project lookups copy data
 * out of the locked configuration, so callers can run git without holding the lock. Each git run
 * goes through `run_git_guarded` in the given folder with a 10- or 15-second limit.
 */
#include "workspace/member_git.h"

#include "base/text.h"
#include "lib/app_state.h"
#include "tools/git_guard.h"

#include <algorithm>

namespace velmora {

std::optional<Team> copy_project(AppState& state, std::string_view team)
{
    // The lock guard lives until the function returns, so the copy made on return happens under
    // the lock.
    auto config = state.config.lock();
    auto const* project = find_project(*config, team);
    if (!project)
        return std::nullopt;
    return *project;
}

Agent const* member_by_id(Team const& project, std::string_view agent)
{
    auto const& agents = project.agents;
    auto member = std::find_if(agents.begin(), agents.end(), [&](Agent const& each) { return each.id == agent; });
    // The pointer points into `project.agents`, so it is valid only while that `Team` lives and
    // its agents are not changed.
    return member == agents.end() ? nullptr : &*member;
}

bool member_branch_exists(AppState& state, std::filesystem::path const& project_dir, std::string const& branch)
{
    return run_git_guarded(state.path_env, project_dir, { "rev-parse", "--verify", branch }, 10).ok;
}

GitRunResult uncommitted_work(AppState& state, std::filesystem::path const& folder)
{
    return run_git_guarded(state.path_env, folder, { "status", "--porcelain" }, 15);
}

bool is_member_folder(std::string const& cwd)
{
    std::filesystem::path folder = cwd;
    std::error_code error;
    // A relative path is refused before the folder check runs; with the `error_code` overload, a
    // failing check answers false instead of throwing.
    return folder.is_absolute() && std::filesystem::is_directory(folder, error);
}

uint64_t count_revisions(AppState& state, std::filesystem::path const& folder, std::string const& range)
{
    auto counted = run_git_guarded(state.path_env, folder, { "rev-list", "--count", range }, 15);
    if (!counted.ok)
        return 0;
    // E.g. the output "12" → 12; a failed run gives 0.
    return parse_unsigned(counted.out).value_or(0);
}

} // namespace velmora
