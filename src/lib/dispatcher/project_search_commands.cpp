/*
 * Handlers for project search, the change list and per-file diffs. Each resolves the team to its
 * project folder and calls a workspace function with the state's path_env.
 */
#include "lib/dispatcher/project_search_commands.h"

#include "lib/app_state.h"
#include "workspace/file_diff.h"
#include "workspace/project_changes.h"
#include "workspace/project_dir.h"
#include "workspace/project_search.h"

namespace velmora {

Result<Json> search_project_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto const& args = context.args();
    auto team = TRY(args.text("team"));
    auto query = TRY(args.text("query"));
    return search_project(state->path_env, resolve_project_dir(*state, team), query);
}

Result<Json> project_changes_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto team = TRY(context.args().text("team"));
    return project_changes(state->path_env, resolve_project_dir(*state, team));
}

Result<Json> file_diff_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto const& args = context.args();
    auto team = TRY(args.text("team"));
    auto path = TRY(args.text("path"));
    // The diff receives the read folders, the same set read_file_command looks in, as well as the
    // resolved project folder.
    auto folders = project_read_folders(*state, team);
    return Json(TRY(project_file_diff(state->path_env, resolve_project_dir(*state, team), folders, path)));
}

} // namespace velmora
