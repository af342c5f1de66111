#pragma once

#include "lib/dispatcher/command_route.h"

#include <span>

namespace velmora {

/// The rows of the core commands in the command table.
std::span<CommandRoute const> core_command_routes();

} // namespace velmora
