/*
 * Page command handlers for the code view's file tree and editor. Each gets the shared state,
 * reads the team and path-like arguments, and hands a folder derived from the team to a workspace
 * file function. Reading looks in project_read_folders, while listing, writing, the mtime query
 * and the path edits use the single folder from resolve_project_dir. The three path edits answer
 * an empty Json once their operation succeeds.
 */
#include "lib/dispatcher/project_file_commands.h"

#include "lib/app_state.h"
#include "workspace/dir_listing.h"
#include "workspace/file_content.h"
#include "workspace/file_edits.h"
#include "workspace/project_dir.h"
#include "workspace/trash.h"

namespace velmora {

Result<Json> list_dir_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto const& args = context.args();
    auto team = TRY(args.text("team"));
    auto path = TRY(args.text("path"));
    return list_project_dir(resolve_project_dir(*state, team), path);
}

Result<Json> read_file_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto const& args = context.args();
    auto team = TRY(args.text("team"));
    auto path = TRY(args.text("path"));
    return read_project_file(project_read_folders(*state, team), path);
}

Result<Json> write_file_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto const& args = context.args();
    auto team = TRY(args.text("team"));
    auto path = TRY(args.text("path"));
    auto content = TRY(args.text("content"));
    // expectedMtime may be left out; write_project_file then gets an empty optional, and a given
    // value is passed through unchanged.
    auto expected_mtime = TRY(args.optional_unsigned_integer("expectedMtime"));
    return write_project_file(resolve_project_dir(*state, team), path, content, expected_mtime);
}

Result<Json> file_mtime_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto const& args = context.args();
    auto team = TRY(args.text("team"));
    auto path = TRY(args.text("path"));
    // project_file_mtime's value goes straight into Json without TRY, so this handler fails only
    // when getting the state or an argument fails.
    return Json(project_file_mtime(resolve_project_dir(*state, team), path));
}

Result<Json> create_path_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto const& args = context.args();
    auto team = TRY(args.text("team"));
    auto path = TRY(args.text("path"));
    auto dir = TRY(args.boolean("dir"));
    // The boolean dir picks the kind: true creates a folder, false creates a file.
    TRY(create_project_path(resolve_project_dir(*state, team), path, dir ? PathKind::Folder : PathKind::File));
    return Json();
}

Result<Json> rename_path_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto const& args = context.args();
    auto team = TRY(args.text("team"));
    auto from = TRY(args.text("from"));
    auto to = TRY(args.text("to"));
    TRY(rename_project_path(resolve_project_dir(*state, team), from, to));
    return Json();
}

Result<Json> trash_path_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto const& args = context.args();
    auto team = TRY(args.text("team"));
    auto path = TRY(args.text("path"));
    TRY(trash_project_path(resolve_project_dir(*state, team), path));
    return Json();
}

} // namespace velmora
