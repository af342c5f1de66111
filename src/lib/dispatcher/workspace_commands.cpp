/*
 * Collects the project workspace's rows of the command table from the handler headers it includes
 * and hands them out as a span over a static array. Each row pairs a command name with how it runs
 * and its handler. The file, run, terminal, attachment and import commands run as calls. Every
 * git, GitHub, worktree and search command runs as a task.
 */
#include "lib/dispatcher/workspace_commands.h"

#include "lib/dispatcher/attachment_commands.h"
#include "lib/dispatcher/git_commands.h"
#include "lib/dispatcher/project_file_commands.h"
#include "lib/dispatcher/project_import_commands.h"
#include "lib/dispatcher/project_search_commands.h"
#include "lib/dispatcher/run_commands.h"
#include "lib/dispatcher/terminal_commands.h"
#include "lib/dispatcher/worktree_commands.h"

namespace velmora {
namespace {

// The project workspace: run command, files, terminals, git and GitHub, search.
constexpr CommandRoute routes[] = {
    { "run_log", RunsOn::Call, run_log_command },
    { "run_stop", RunsOn::Call, run_stop_command },
    { "run_start", RunsOn::Call, run_start_command },
    { "list_dir", RunsOn::Call, list_dir_command },
    { "read_file", RunsOn::Call, read_file_command },
    { "file_diff", RunsOn::Call, file_diff_command },
    { "project_changes", RunsOn::Call, project_changes_command },
    { "write_file", RunsOn::Call, write_file_command },
    { "file_mtime", RunsOn::Call, file_mtime_command },
    { "create_path", RunsOn::Call, create_path_command },
    { "rename_path", RunsOn::Call, rename_path_command },
    { "trash_path", RunsOn::Call, trash_path_command },
    { "save_attachment", RunsOn::Call, save_attachment_command },
    { "import_attachment", RunsOn::Call, import_attachment_command },
    { "term_open", RunsOn::Call, term_open_command },
    { "term_write", RunsOn::Call, term_write_command },
    { "term_resize", RunsOn::Call, term_resize_command },
    { "term_close", RunsOn::Call, term_close_command },
    { "term_list", RunsOn::Call, term_list_command },
    { "term_buffer", RunsOn::Call, term_buffer_command },
    { "import_project", RunsOn::Call, import_project_command },
    { "export_history", RunsOn::Call, export_history_command },
    { "git_info", RunsOn::Task, git_info_command },
    { "git_action", RunsOn::Task, git_action_command },
    { "git_clone", RunsOn::Task, git_clone_command },
    { "gh_status", RunsOn::Task, gh_status_command },
    { "gh_create", RunsOn::Task, gh_create_command },
    { "set_isolated", RunsOn::Task, set_isolated_command },
    { "worktree_status", RunsOn::Task, worktree_status_command },
    { "worktree_diff", RunsOn::Task, worktree_diff_command },
    { "merge_member", RunsOn::Task, merge_member_command },
    { "search_project", RunsOn::Task, search_project_command },
};

} // namespace

// Returns the whole table; the span's length is the array's row count, thirty-two rows here.
std::span<CommandRoute const> workspace_command_routes()
{
    // The array lives in static storage, so the span stays valid after the call returns.
    return routes;
}

} // namespace velmora
