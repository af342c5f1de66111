#include "lib/dispatcher/workspace_commands.h"

#include "lib/dispatcher/attachment_commands.h"
#include "lib/dispatcher/not_built.h"

namespace velmora {
namespace {

// The project workspace: run command, files, terminals, git and GitHub, search.
constexpr CommandRoute routes[] = {
    { "run_log", RunsOn::Call, not_built },
    { "run_stop", RunsOn::Call, not_built },
    { "run_start", RunsOn::Call, not_built },
    { "list_dir", RunsOn::Call, not_built },
    { "read_file", RunsOn::Call, not_built },
    { "file_diff", RunsOn::Call, not_built },
    { "project_changes", RunsOn::Call, not_built },
    { "write_file", RunsOn::Call, not_built },
    { "file_mtime", RunsOn::Call, not_built },
    { "create_path", RunsOn::Call, not_built },
    { "rename_path", RunsOn::Call, not_built },
    { "trash_path", RunsOn::Call, not_built },
    { "save_attachment", RunsOn::Call, save_attachment_command },
    { "import_attachment", RunsOn::Call, import_attachment_command },
    { "term_open", RunsOn::Call, not_built },
    { "term_write", RunsOn::Call, not_built },
    { "term_resize", RunsOn::Call, not_built },
    { "term_close", RunsOn::Call, not_built },
    { "term_list", RunsOn::Call, not_built },
    { "term_buffer", RunsOn::Call, not_built },
    { "import_project", RunsOn::Call, not_built },
    { "export_history", RunsOn::Call, not_built },
    { "git_info", RunsOn::Task, not_built },
    { "git_action", RunsOn::Task, not_built },
    { "git_clone", RunsOn::Task, not_built },
    { "gh_status", RunsOn::Task, not_built },
    { "gh_create", RunsOn::Task, not_built },
    { "set_isolated", RunsOn::Task, not_built },
    { "worktree_status", RunsOn::Task, not_built },
    { "worktree_diff", RunsOn::Task, not_built },
    { "merge_member", RunsOn::Task, not_built },
    { "search_project", RunsOn::Task, not_built },
};

} // namespace

std::span<CommandRoute const> workspace_command_routes()
{
    return routes;
}

} // namespace velmora
