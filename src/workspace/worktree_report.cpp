#include "workspace/worktree_report.h"

#include "base/text.h"
#include "lib/app_state.h"
#include "runner/member_paths.h"
#include "runner/turn/worktree_prep.h"
#include "tools/git_guard.h"
#include "workspace/member_git.h"

#include <algorithm>

namespace velmora {
namespace {

// The page reads this as the number of changed files; a status that failed (the folder is no
// work tree any more) has no files to count, only git's complaint.
uint64_t uncommitted_count(AppState& state, Agent const& member)
{
    if (!member.isolated || !is_member_folder(member.cwd))
        return 0;
    auto status = uncommitted_work(state, member.cwd);
    if (!status.ok || status.out.empty())
        return 0;
    return std::count(status.out.begin(), status.out.end(), '\n') + 1;
}

Json member_entry(AppState& state, std::filesystem::path const& project_dir, std::string const& base, Agent const& member)
{
    auto branch = member_branch(member.name);
    bool has_branch = member_branch_exists(state, project_dir, branch);
    uint64_t ahead = has_branch ? count_revisions(state, project_dir, base + ".." + branch) : 0;
    uint64_t behind = has_branch ? count_revisions(state, project_dir, branch + ".." + base) : 0;
    auto uncommitted = uncommitted_count(state, member);
    std::string stat;
    if (has_branch)
        stat = run_git_guarded(state.path_env, project_dir, { "diff", "--shortstat", base + "..." + branch }, 20).out;
    return Json {
        { "agent", member.id },
        { "isolated", member.isolated },
        { "branch", branch },
        { "has_branch", has_branch },
        { "path", member.cwd },
        { "ahead", ahead },
        { "behind", behind },
        { "uncommitted", uncommitted },
        { "stat", stat },
    };
}

} // namespace

Json worktree_status(AppState& state, std::optional<std::filesystem::path> const& project_dir, std::string_view team)
{
    auto project = copy_project(state, team);
    if (!project || !project_dir)
        return Json::array();
    auto base = base_branch(state.path_env, project_dir);
    Json members = Json::array();
    for (auto const& member : project->agents)
        members.push_back(member_entry(state, *project_dir, base, member));
    return Json { { "base", base }, { "members", std::move(members) } };
}

Result<std::string> worktree_diff(AppState& state, std::optional<std::filesystem::path> const& project_dir,
    std::string_view team, std::string_view agent)
{
    auto project = copy_project(state, team);
    auto const* member = project ? member_by_id(*project, agent) : nullptr;
    if (!member)
        return make_error("ไม่พบสมาชิก");
    if (!project_dir)
        return make_error("ไม่พบโฟลเดอร์โปรเจกต์");
    auto base = base_branch(state.path_env, project_dir);
    // Only the first 300,000 characters are shown; a few megabytes hold them whatever the bytes.
    constexpr OutputLimit shown_limit { 4u << 20, OutputLimit::Past::KeepPrefix };
    auto diff = run_git_guarded(state.path_env, *project_dir, { "diff", base + "..." + member_branch(member->name) }, 30,
        shown_limit);
    return truncate_chars(diff.out, 300'000);
}

} // namespace velmora
