#pragma once

#include "lib/dispatcher/command_context.h"

namespace velmora {

// Page command handlers of the code view's file tree and editor.

/// `list_dir` {team, path}: {dir, items} of a project folder.
Result<Json> list_dir_command(CommandContext&);

/// `read_file` {team, path}: the file's text (or that it is binary) with size and mtime.
Result<Json> read_file_command(CommandContext&);

/// `write_file` {team, path, content, expectedMtime?}: {path, mtime} after writing.
Result<Json> write_file_command(CommandContext&);

/// `file_mtime` {team, path}: the file's modification time in epoch ms, 0 when unknown.
Result<Json> file_mtime_command(CommandContext&);

/// `create_path` {team, path, dir}: null after creating an empty file or a folder.
Result<Json> create_path_command(CommandContext&);

/// `rename_path` {team, from, to}: null after the rename.
Result<Json> rename_path_command(CommandContext&);

/// `trash_path` {team, path}: null after moving it to the Trash.
Result<Json> trash_path_command(CommandContext&);

} // namespace velmora
