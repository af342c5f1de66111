#pragma once

#include "lib/dispatcher/command_route.h"

#include <span>

namespace velmora {

/// The rows of the runner commands in the command table.
std::span<CommandRoute const> runner_command_routes();

} // namespace velmora
