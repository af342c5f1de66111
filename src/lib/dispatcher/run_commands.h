#pragma once

#include "lib/dispatcher/command_context.h"

namespace velmora {

// Page command handlers of the project's run command.

/// `run_start` {team}: null once the run command has started, or why it could not.
Result<Json> run_start_command(CommandContext&);

/// `run_stop` {team}: null; signals the active run's process group, if there is one.
Result<Json> run_stop_command(CommandContext&);

/// `run_log` {team}: the active run's log lines, oldest first; empty without an active run.
Result<Json> run_log_command(CommandContext&);

} // namespace velmora
