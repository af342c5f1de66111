#pragma once

#include "lib/dispatcher/command_context.h"

namespace velmora {

// Page command handlers of the project's search, change list and file diff.

/// `search_project` {team, query}: up to 400 hits [{path, line, text}]; runs as a task.
Result<Json> search_project_command(CommandContext&);

/// `project_changes` {team}: {repo, files, branch} of the project's work tree.
Result<Json> project_changes_command(CommandContext&);

/// `file_diff` {team, path}: the file's diff text against its last commit.
Result<Json> file_diff_command(CommandContext&);

} // namespace velmora
