#pragma once

#include "lib/dispatcher/command_route.h"

#include <span>

namespace velmora {

/// The rows of the update commands in the command table.
std::span<CommandRoute const> update_command_routes();

} // namespace velmora
