/*
 * Two page command handlers that store an attachment in a team's project directory. Each takes the
 * shared state first, then reads its text arguments in order, then resolves the team's project
 * directory and returns the stored path as JSON.
 */
#include "lib/dispatcher/attachment_commands.h"

#include "lib/app_state.h"
#include "workspace/attachments.h"
#include "workspace/project_dir.h"

namespace velmora {

Result<Json> save_attachment_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto const& args = context.args();
    auto team = TRY(args.text("team"));
    auto name = TRY(args.text("name"));
    auto data = TRY(args.text("data"));
    // TRY hands a storing failure to the page as it stands; only a success is wrapped as a JSON
    // value.
    return Json(TRY(save_attachment(resolve_project_dir(*state, team), name, data)));
}

Result<Json> import_attachment_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto const& args = context.args();
    auto team = TRY(args.text("team"));
    auto path = TRY(args.text("path"));
    return Json(TRY(import_attachment(resolve_project_dir(*state, team), path)));
}

} // namespace velmora
