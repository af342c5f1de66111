/*
 * Page command handlers for git and the GitHub tool. Each reads the shared state and its named
 * arguments, then passes the state's path_env to a workspace git function. Handlers that take a
 * team turn it into a folder with resolve_project_dir first, while git_clone takes its parent
 * folder straight from the arguments. Any failure to get the state or a required argument returns
 * through TRY before git is called.
 */
#include "lib/dispatcher/git_commands.h"

#include "lib/app_state.h"
#include "workspace/git_actions.h"
#include "workspace/git_clone.h"
#include "workspace/git_info.h"
#include "workspace/github_cli.h"
#include "workspace/project_dir.h"

namespace velmora {

Result<Json> git_info_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto team = TRY(context.args().text("team"));
    return git_info(state->path_env, resolve_project_dir(*state, team));
}

Result<Json> git_action_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto const& args = context.args();
    auto team = TRY(args.text("team"));
    auto action = TRY(args.text("action"));
    // A missing a or b becomes an empty string, so git_action always receives both texts whether
    // or not the action uses them.
    auto a = TRY(args.optional_text("a")).value_or("");
    auto b = TRY(args.optional_text("b")).value_or("");
    return Json(TRY(git_action(state->path_env, resolve_project_dir(*state, team), action, a, b)));
}

Result<Json> git_clone_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto const& args = context.args();
    auto url = TRY(args.text("url"));
    auto parent = TRY(args.text("parent"));
    return Json(TRY(git_clone(state->path_env, url, parent)));
}

Result<Json> gh_status_command(CommandContext& context)
{
    auto state = TRY(context.state());
    return gh_status(state->path_env);
}

Result<Json> gh_create_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto const& args = context.args();
    auto team = TRY(args.text("team"));
    auto name = TRY(args.text("name"));
    auto is_private = TRY(args.boolean("private"));
    return Json(TRY(gh_create(state->path_env, resolve_project_dir(*state, team), name, is_private)));
}

} // namespace velmora
