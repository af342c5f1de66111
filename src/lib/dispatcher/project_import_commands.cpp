/*
 * Handlers that import a project from a folder and export a project's history, each reading the
 * shared state and one text argument.
 */
#include "lib/dispatcher/project_import_commands.h"

#include "lib/app_state.h"
#include "workspace/history_export.h"
#include "workspace/project_dir.h"
#include "workspace/project_import.h"

namespace velmora {

Result<Json> import_project_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto folder = TRY(context.args().text("folder"));
    return import_project(*state, folder);
}

Result<Json> export_history_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto team = TRY(context.args().text("team"));
    // The team is used twice: once to find its folder and once as an argument to export_history
    // itself.
    return Json(TRY(export_history(*state, resolve_project_dir(*state, team), team)));
}

} // namespace velmora
