#pragma once

#include "lib/dispatcher/command_route.h"

#include <span>

namespace velmora {

/// The rows of the workspace commands in the command table.
std::span<CommandRoute const> workspace_command_routes();

} // namespace velmora
