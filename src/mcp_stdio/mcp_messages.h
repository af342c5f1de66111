#pragma once

#include "mcp_stdio/crew_tools.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// Answers one JSON-RPC message line (its line end already removed) as one compact JSON text
/// without a line end; none for what gets no answer (unparsable lines and notifications).
std::optional<std::string> handle_mcp_line(std::string_view line, BridgeCaller const& bridge);

} // namespace velmora
