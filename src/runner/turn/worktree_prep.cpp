/*
 * Readies an isolated member's git worktree before its turn. It creates the worktree when missing,
 * then merges the project's current branch into it if the worktree is clean. The result is a note
 * for the prompt: nullopt when nothing needs saying, otherwise a fixed or filled Thai note.
 */
#include "runner/turn/worktree_prep.h"

#include "base/text.h"
#include "config/records.h"
#include "runner/member_paths.h"
#include "runner/turn/prompt_texts.h"
#include "tools/git_guard.h"
#include "tools/run_git.h"

namespace velmora {
namespace {

bool has_git_entry(std::filesystem::path const& folder)
{
    std::error_code error;
    // symlink_status counts a .git file or link as well as a folder; an error reading the status
    // counts as no entry.
    return std::filesystem::exists(std::filesystem::symlink_status(folder / ".git", error));
}

} // namespace

std::string base_branch(std::string const& path_env, std::optional<std::filesystem::path> const& project_dir)
{
    if (!project_dir)
        return "main";
    auto head = run_git_guarded(path_env, *project_dir, { "rev-parse", "--abbrev-ref", "HEAD" }, 10);
    // A failing git or empty output falls back to "main".
    return head.ok && !head.out.empty() ? head.out : "main";
}

std::optional<std::string> prepare_worktree(std::string const& path_env,
    std::optional<std::filesystem::path> const& project_dir, Agent const& member)
{
    if (!project_dir)
        return std::nullopt;
    // A blank folder would resolve against our own working folder; such a member has no
    // worktree to work in.
    if (is_blank(member.cwd))
        return std::string(prompt_texts::worktree_failed_note);
    std::filesystem::path folder = member.cwd;
    if (!has_git_entry(folder)) {
        std::error_code ignored;
        // Creates only the parent, so that git worktree add makes the folder itself.
        std::filesystem::create_directories(folder.parent_path(), ignored);
        // Prunes registrations of worktrees whose folders are gone, so they do not block adding
        // this path again.
        run_git_guarded(path_env, *project_dir, { "worktree", "prune" }, 15);
        auto branch = member_branch(member.name);
        // An existing branch is checked out into the worktree; otherwise -b creates it from the
        // project's HEAD.
        bool exists = run_git_guarded(path_env, *project_dir, { "rev-parse", "--verify", branch }, 10).ok;
        auto added = exists
            ? run_git_guarded(path_env, *project_dir, { "worktree", "add", folder.string(), branch }, 120)
            : run_git_guarded(path_env, *project_dir, { "worktree", "add", "-b", branch, folder.string() }, 120);
        if (!added.ok)
            return std::string(prompt_texts::worktree_failed_note);
    }
    // Uncommitted work of the member's own stays as it is; it is committed after its turn.
    auto status = run_git_guarded(path_env, folder, { "status", "--porcelain" }, 15);
    // Any output from status --porcelain means uncommitted changes, and the merge is skipped.
    if (!trim_unicode_whitespace(status.out).empty())
        return std::nullopt;
    auto base = base_branch(path_env, project_dir);
    // The identity is passed with -c so the merge commit can be made without a configured git
    // user.
    auto merged = run_git_guarded(path_env, folder,
        { "-c", "user.name=Velmora", "-c", "user.email=" + std::string(merge_author_email), "merge", "--no-edit", base }, 60);
    if (merged.ok)
        return std::nullopt;
    // Aborting puts the branch back as it was before the merge; the note asks the member to merge
    // and resolve the conflict itself.
    run_git_guarded(path_env, folder, { "merge", "--abort" }, 30);
    return fill_text(prompt_texts::merge_conflict_note, { base, base });
}

} // namespace velmora
