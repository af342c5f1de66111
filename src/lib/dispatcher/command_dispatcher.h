#pragma once

#include "desktop/app.h"
#include "lib/dispatcher/command_route.h"

#include <vector>

namespace velmora {

/// Selects the page command by its exact name and answers it exactly once: inside the call, or
/// from a task on the framework's pool. An unknown name is left unanswered and reported as not
/// handled, so the framework answers "Command <name> not found".
desktop::CommandOutcome command_dispatcher(desktop::App const& app, desktop::CommandCall& call);

/// Every row of the command table, family by family.
std::vector<CommandRoute> all_command_routes();

} // namespace velmora
