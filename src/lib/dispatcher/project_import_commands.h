#pragma once

#include "lib/dispatcher/command_context.h"

namespace velmora {

// Page command handlers that carry a project between machines through its folder.

/// `import_project` {folder}: the new project as the configuration holds it.
Result<Json> import_project_command(CommandContext&);

/// `export_history` {team}: the path of the written `.velmora/history.jsonl`.
Result<Json> export_history_command(CommandContext&);

} // namespace velmora
