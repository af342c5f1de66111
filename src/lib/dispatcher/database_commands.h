#pragma once

#include "lib/dispatcher/command_route.h"

#include <span>

namespace velmora {

/// The rows of the database commands in the command table.
std::span<CommandRoute const> database_command_routes();

} // namespace velmora
