/*
 * Page command handlers for member worktrees. Each one takes the shared state and its text
 * arguments from the command context, resolves the folder of project `team`, and passes both to
 * the matching workspace operation. A missing state, a missing argument or a failing operation
 * returns early as the error through TRY.
 */
#include "lib/dispatcher/worktree_commands.h"

#include "lib/app_state.h"
#include "workspace/member_isolation.h"
#include "workspace/member_merge.h"
#include "workspace/project_dir.h"
#include "workspace/worktree_report.h"

namespace velmora {

Result<Json> set_isolated_command(CommandContext& context)
{
    // The state is fetched first, so a command that arrives while no state is available fails
    // before any argument is read.
    auto state = TRY(context.state());
    auto const& args = context.args();
    auto team = TRY(args.text("team"));
    auto agent = TRY(args.text("agent"));
    auto on = TRY(args.boolean("on"));
    return Json(TRY(set_isolated(*state, resolve_project_dir(*state, team), team, agent, on)));
}

Result<Json> worktree_status_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto team = TRY(context.args().text("team"));
    // Unlike the other handlers, the operation's result is returned directly, without TRY and
    // without a Json wrapper.
    return worktree_status(*state, resolve_project_dir(*state, team), team);
}

Result<Json> worktree_diff_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto const& args = context.args();
    auto team = TRY(args.text("team"));
    auto agent = TRY(args.text("agent"));
    return Json(TRY(worktree_diff(*state, resolve_project_dir(*state, team), team, agent)));
}

Result<Json> merge_member_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto const& args = context.args();
    auto team = TRY(args.text("team"));
    auto agent = TRY(args.text("agent"));
    return Json(TRY(merge_member_branch(*state, resolve_project_dir(*state, team), team, agent)));
}

} // namespace velmora
