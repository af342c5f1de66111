/*
 * Switches one project member between the shared project folder and a git worktree of its own on
 * its member branch. `set_isolated` copies the project, finds the member and works out its branch
 * and worktree path. It then either checks the repository and adds the worktree, or commits
 * leftover work and removes the worktree. Only after git has succeeded does `record_isolation`
 * write `isolated` and `cwd` under the config lock, followed by `persist_config` and a logged
 * event. Every earlier failure returns through `TRY` or an error, so the stored record stays as it
 * was.
 */
#include "workspace/member_isolation.h"

#include "base/fs.h"
#include "lib/app_state.h"
#include "runner/auto_commit.h"
#include "runner/event_log.h"
#include "runner/member_paths.h"
#include "runner/persist_config.h"
#include "tools/git_guard.h"
#include "workspace/member_git.h"
#include "workspace/os_error_text.h"

#include <algorithm>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// `symlink_status` is used so that a dangling link or a plain `.git` file still counts as present;
// a failed status check counts as absent.
bool has_git_entry(fs::path const& folder)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(folder / ".git", error));
}

// Only a folder that is itself the top of its repository can host member worktrees: in a
// subfolder of a bigger repository the branches would belong to somebody else's project.
Status check_own_repository(AppState& state, fs::path const& project_dir)
{
    // Git is asked from inside the project folder where its repository's top is; comparing the
    // canonical answer with `project_dir` rejects a project folder that is a subfolder of another
    // repository.
    auto top = run_git_guarded(state.path_env, project_dir, { "rev-parse", "--show-toplevel" }, 10);
    std::error_code error;
    auto canonical_top = top.ok ? fs::canonical(top.out, error) : fs::path();
    if (!top.ok || error || canonical_top != project_dir)
        return make_error("ต้องเริ่มใช้ Git ในโปรเจกต์นี้ก่อน (หน้า Git & ย้ายเครื่อง)");
    // `rev-parse HEAD` fails in a repository without any commit, and the member's new branch needs
    // a commit to start from.
    if (!run_git_guarded(state.path_env, project_dir, { "rev-parse", "HEAD" }, 10).ok)
        return make_error("ต้องมี commit แรกก่อน จึงจะแยกพื้นที่งานได้");
    return Ok {};
}

Status add_worktree(AppState& state, fs::path const& project_dir, fs::path const& folder, std::string const& branch)
{
    // This may be the first thing written to the data folder, which must never be created
    // readable by others.
    (void)create_private_folders(state.data_dir);
    std::error_code error;
    // Only the parent folder is created here; git creates the worktree folder itself.
    fs::create_directories(folder.parent_path(), error);
    if (error)
        return make_error(system_error_text(error.value()));
    // Drops git's records of worktrees whose folders are gone, so a member folder deleted outside
    // git can be added again; the result of the prune is not checked.
    run_git_guarded(state.path_env, project_dir, { "worktree", "prune" }, 15);
    // An existing branch is checked out as it is, keeping earlier work. Otherwise `-b` creates the
    // branch from the project's current HEAD.
    auto added = member_branch_exists(state, project_dir, branch)
        ? run_git_guarded(state.path_env, project_dir, { "worktree", "add", folder.string(), branch }, 120)
        : run_git_guarded(state.path_env, project_dir, { "worktree", "add", "-b", branch, folder.string() }, 120);
    if (!added.ok)
        return make_error(added.out);
    return Ok {};
}

// The forced removal would throw away whatever is still uncommitted, so the member's work is
// committed first, and when that commit did not take (a refusing hook, a broken identity) the
// worktree stays where it is.
Status remove_worktree(AppState& state, std::string_view team, fs::path const& project_dir, fs::path const& folder,
    Agent member)
{
    std::error_code error;
    // A worktree folder that is already gone needs no removal, so switching off still goes on to
    // record the member as back in the project folder.
    if (!fs::exists(folder, error))
        return Ok {};
    if (!uncommitted_work(state, folder).out.empty()) {
        // `member` is a by-value copy, so pointing its `cwd` at the worktree only directs the
        // auto-commit there and does not change the configuration.
        member.cwd = folder.string();
        auto_commit_member(state, std::string(team), member, "บันทึกงานค้างก่อนปิดพื้นที่แยก");
        auto left = uncommitted_work(state, folder);
        // Only a status run that succeeds and still lists paths blocks the removal; a status run
        // that fails does not stop it.
        if (left.ok && !left.out.empty())
            return make_error("บันทึกงานค้างของ " + member.name + " ไม่สำเร็จ จึงยังไม่ปิดพื้นที่แยก งานยังอยู่ใน "
                + folder.string());
    }
    auto removed = run_git_guarded(state.path_env, project_dir, { "worktree", "remove", "--force", folder.string() }, 60);
    if (!removed.ok)
        return make_error(removed.out);
    return Ok {};
}

void record_isolation(AppState& state, std::string_view team, std::string_view agent, bool on, fs::path const& folder)
{
    // The project and member are looked up again under the lock, because the configuration may
    // have changed since the copy was taken. When either one is gone, nothing is recorded.
    auto config = state.config.lock();
    auto* project = find_project(*config, team);
    if (!project)
        return;
    auto& agents = project->agents;
    auto member = std::find_if(agents.begin(), agents.end(), [&](Agent const& each) { return each.id == agent; });
    if (member == agents.end())
        return;
    member->isolated = on;
    // Switching off clears `cwd`, so the member works in the project folder again.
    member->cwd = on ? folder.string() : std::string();
}

} // namespace

Result<std::string> set_isolated(AppState& state, std::optional<std::filesystem::path> const& project_dir,
    std::string_view team, std::string_view agent, bool on)
{
    auto project = copy_project(state, team);
    if (!project)
        return make_error("ไม่พบโปรเจกต์");
    auto const* found = member_by_id(*project, agent);
    if (!found)
        return make_error("ไม่พบสมาชิก");
    Agent const& member = *found;
    if (!project_dir)
        return make_error("ไม่พบโฟลเดอร์โปรเจกต์");
    auto branch = member_branch(member.name);
    // `TRY` returns the error when no worktree path can be built for this team and member.
    auto folder = TRY(member_worktree(state.data_dir, team, member.name));

    std::string text;
    if (on) {
        TRY(check_own_repository(state, *project_dir));
        // When a `.git` entry already exists, the worktree in that folder is reused instead of
        // being added again.
        if (!has_git_entry(folder))
            TRY(add_worktree(state, *project_dir, folder, branch));
        text = member.name + " ทำงานในพื้นที่แยกบน branch " + branch;
    } else {
        TRY(remove_worktree(state, team, *project_dir, folder, member));
        text = member.name + " กลับมาทำงานในโฟลเดอร์โปรเจกต์ · branch " + branch + " ยังอยู่ (รวมเข้าได้ภายหลัง)";
    }

    // Runs only after all git steps have succeeded, then saves the configuration and logs the same
    // text it returns.
    record_isolation(state, team, agent, on, folder);
    persist_config(state);
    log_team_event(state, team, agent, "info", text);
    return text;
}

} // namespace velmora
