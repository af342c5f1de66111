/*
 * Handlers for a project's terminals. Opening and listing take a team, and opening also resolves
 * the project folder. Write, resize, close and buffer address one terminal by its id.
 */
#include "lib/dispatcher/terminal_commands.h"

#include "lib/app_state.h"
#include "terminal/terminals.h"
#include "workspace/project_dir.h"

namespace velmora {

Result<Json> term_open_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto const& args = context.args();
    auto team = TRY(args.text("team"));
    // cols and rows are read with unsigned_16, the same reader term_resize uses, so both commands
    // accept the same sizes.
    auto cols = TRY(args.unsigned_16("cols"));
    auto rows = TRY(args.unsigned_16("rows"));
    return open_terminal(state, team, resolve_project_dir(*state, team), cols, rows);
}

Result<Json> term_write_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto const& args = context.args();
    auto id = TRY(args.text("id"));
    auto data = TRY(args.text("data"));
    // A failed write is returned to the page. Resize and close are not checked and answer null
    // even for an unknown id.
    TRY(write_terminal(*state, id, data));
    return Json(nullptr);
}

Result<Json> term_resize_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto const& args = context.args();
    auto id = TRY(args.text("id"));
    auto cols = TRY(args.unsigned_16("cols"));
    auto rows = TRY(args.unsigned_16("rows"));
    resize_terminal(*state, id, cols, rows);
    return Json(nullptr);
}

Result<Json> term_close_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto id = TRY(context.args().text("id"));
    close_terminal(*state, id);
    return Json(nullptr);
}

Result<Json> term_list_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto team = TRY(context.args().text("team"));
    return list_terminals(*state, team);
}

Result<Json> term_buffer_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto id = TRY(context.args().text("id"));
    return terminal_buffer(*state, id);
}

} // namespace velmora
