/*
 * Handlers that start and stop a team's run command and read its log, each taking only a team
 * argument.
 */
#include "lib/dispatcher/run_commands.h"

#include "lib/app_state.h"
#include "project/project_runs.h"

namespace velmora {

Result<Json> run_start_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto team = TRY(context.args().text("team"));
    // run_project takes the state handle rather than a reference. A failure to start ends here,
    // before the null answer.
    TRY(run_project(state, team));
    return Json(nullptr);
}

Result<Json> run_stop_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto team = TRY(context.args().text("team"));
    stop_project_run(*state, team);
    return Json(nullptr);
}

Result<Json> run_log_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto team = TRY(context.args().text("team"));
    return Json(project_run_log(*state, team));
}

} // namespace velmora
