#pragma once

#include "base/json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// What the local bridge answered to one request.
struct BridgeAnswer {
    bool ok { false };
    std::string text;
};

/// Sends one request (bridge path, body without the identity fields) to the local bridge.
using BridgeCaller = std::function<BridgeAnswer(std::string_view path, Json body)>;

/// Reads a tool-set version: decimal digits with an optional leading "+", fitting 32 bits.
std::optional<uint32_t> parse_tool_set_version(std::string_view text);

/// The crew tools offered to a member at this tool-set version (0 when unreadable).
Json mcp_tool_list(uint32_t tool_set_version);

/// Runs one `tools/call` and returns its MCP result ({content, isError}). Every tool name is
/// accepted whatever the tool-set version says: the list only hides tools.
Json call_crew_tool(std::string_view name, Json const& arguments, BridgeCaller const& bridge);

} // namespace velmora
