#pragma once

namespace velmora {

/// The crew MCP server of a process started with "--mcp-bridge": reads JSON-RPC messages one
/// line at a time from standard input, answers each on standard output before reading the
/// next, and returns when the input ends, cannot be read or is not UTF-8.
void run_mcp_stdio_server();

} // namespace velmora
