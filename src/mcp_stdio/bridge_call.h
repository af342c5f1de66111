#pragma once

#include "base/json.h"
#include "mcp_stdio/crew_tools.h"

#include <string_view>

namespace velmora {

/// One request to the local bridge of the running application: adds token, team and agent
/// from VELMORA_TOKEN, VELMORA_TEAM and VELMORA_AGENT, POSTs the body to 127.0.0.1 at
/// VELMORA_PORT over HTTP/1.0 and reads the reply until the bridge closes the connection.
/// Waits without a time limit: an approval takes as long as the owner takes.
BridgeAnswer bridge_call(std::string_view path, Json body);

/// Reads the bridge's whole HTTP reply: its body is a JSON {ok, text}; anything else is a
/// failure with the text "no reply".
BridgeAnswer read_bridge_reply(std::string_view reply);

} // namespace velmora
