/*
 * Merges an isolated member's branch into the project's base branch as a non-fast-forward commit
 * whose author is set to Velmora for that one command. `merge_member_branch` finds the member in a
 * copy of the project and requires its branch to exist. It commits pending worktree work through
 * `commit_pending_work`, and answers without merging when the base already has every commit of the
 * branch. When the merge fails, it aborts that merge unless the owner already had a merge in
 * progress, and names the conflicted files so the member can resolve them.
 */
#include "workspace/member_merge.h"

#include "base/text.h"
#include "lib/app_state.h"
#include "runner/auto_commit.h"
#include "runner/event_log.h"
#include "runner/history.h"
#include "runner/member_paths.h"
#include "runner/member_worker.h"
#include "runner/relay.h"
#include "runner/turn/worktree_prep.h"
#include "tools/git_guard.h"
#include "workspace/member_git.h"

namespace velmora {
namespace {

// A member's uncommitted work is committed before its branch is merged; a member in the middle
// of a turn is still writing it, so it must finish first. Work already committed can be merged
// while the member runs.
Status commit_pending_work(AppState& state, std::string const& team, Agent const& member)
{
    // A member that is not isolated, or has no usable absolute folder, has no worktree of its own
    // to commit.
    if (!member.isolated || !is_member_folder(member.cwd))
        return Ok {};
    auto pending = uncommitted_work(state, member.cwd);
    // A failed status run is treated like a clean worktree, and the merge goes ahead.
    if (!pending.ok || pending.out.empty())
        return Ok {};
    auto statuses = member_status_snapshot(state);
    auto entry = statuses.find(member_key(team, member.id));
    // A member with no status entry counts as not running.
    if (entry != statuses.end() && entry->second.running)
        return make_error(member.name + " กำลังทำงานอยู่ รอให้จบรอบก่อนแล้วค่อยรวม");
    auto_commit_member(state, team, member, "บันทึกงานก่อนรวม");
    return Ok {};
}


} // namespace

Result<std::string> merge_member_branch(AppState& state, std::optional<std::filesystem::path> const& project_dir,
    std::string_view team_id, std::string_view query)
{
    std::string const team(team_id);
    auto project = copy_project(state, team);
    if (!project)
        return make_error("ไม่พบโปรเจกต์");
    auto found = find_member(project->agents, query);
    if (!found)
        return make_error("ไม่มีสมาชิกชื่อ '" + std::string(query) + "'");
    Agent const& member = *found;
    if (!project_dir)
        return make_error("ไม่พบโฟลเดอร์โปรเจกต์");
    auto git = [&](std::vector<std::string> args, uint64_t timeout) {
        return run_git_guarded(state.path_env, *project_dir, args, timeout);
    };

    auto branch = member_branch(member.name);
    if (!member_branch_exists(state, *project_dir, branch))
        return make_error(member.name + " ยังไม่มีงานใน branch แยก");
    TRY(commit_pending_work(state, team, member));
    auto base = base_branch(state.path_env, project_dir);
    // `base..branch` counts the branch's commits that the base lacks, so "0" means there is
    // nothing to merge.
    if (git({ "rev-list", "--count", base + ".." + branch }, 15).out == "0")
        return member.name + " ไม่มีงานใหม่ให้รวม";

    // An unfinished merge of the owner's own must survive ours: git refuses to start another
    // one, and aborting "ours" would throw away the owner's resolution work.
    bool owner_merging = git({ "rev-parse", "-q", "--verify", "MERGE_HEAD" }, 10).ok;
    auto message = "รวมงานของ " + member.name + " (" + branch + ")";
    // The `-c` settings give the merge commit an identity for this command only, so the merge
    // works without a configured user and leaves the repository's settings unchanged.
    auto merged = git({ "-c", "user.name=Velmora", "-c", "user.email=" + std::string(merge_author_email), "merge",
                          "--no-ff", "-m", message, branch },
        120);
    if (merged.ok) {
        // After a merge commit, `HEAD~1` is its first parent, the base as it was before, so the
        // short stat shows what the merge brought in.
        auto stat = git({ "diff", "--shortstat", "HEAD~1", "HEAD" }, 20).out;
        auto text = "รวมงานของ " + member.name + " เข้า " + base + " แล้ว (" + stat + ")";
        log_team_event(state, team, member.id, "info", text, Json { { "merged", branch } });
        return text;
    }

    // Nothing is aborted here, so the owner's own unfinished merge is left as it was.
    if (owner_merging)
        return make_error("รวมไม่ได้: " + truncate_chars(merged.out, 400));
    // The unmerged files must be listed before the abort, because `merge --abort` clears the
    // unmerged state; the abort's own result is not checked.
    auto conflicted = git({ "diff", "--name-only", "--diff-filter=U" }, 15);
    git({ "merge", "--abort" }, 30);
    if (!conflicted.out.empty())
        return make_error("รวมไม่ได้เพราะแก้ไฟล์เดียวกันคนละแบบ (ยกเลิกการรวมแล้ว " + base + " ไม่เปลี่ยน): "
            + join(next_line(conflicted.out), ", ") + ". ให้ " + member.name + " รัน `git merge " + base
            + "` ในพื้นที่ของตัวเอง แก้ conflict แล้วแจ้งใหม่");
    // The merge failed without conflicted files, e.g. because git refused to start; the failure is
    // reported after the abort.
    return make_error("รวมไม่ได้: " + truncate_chars(merged.out, 400));
}

} // namespace velmora
