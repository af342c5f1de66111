#pragma once

#include <span>

namespace velmora {

/// Whether the process arguments, the program path included, ask for the crew server: one of
/// them is exactly "--mcp-bridge", byte for byte.
bool wants_crew_server(std::span<char const* const> arguments);

/// The process entry: serves the crew tools on standard input and output when asked to, else
/// opens the desktop module and runs the desktop application. When it returns the process
/// exits with status 0.
void main_entry(std::span<char const* const> arguments);

} // namespace velmora
