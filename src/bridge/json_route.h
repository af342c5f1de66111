#pragma once

#include "base/json.h"
#include "db/call_end.h"
#include "http_server/http_request.h"

#include <memory>
#include <string>
#include <string_view>

namespace velmora {

struct AppState;

/// The bridge's answer to a member's request: {ok, text}.
struct BridgeReply {
    bool ok { false };
    std::string text;
};

/// Answers one member request (any method but GET): checks the member's credential against
/// the team and agent it claims, then dispatches by the exact request target. Nothing of the
/// body is built before the credential holds, and then only the route's own fields; the body
/// is let go once they are read, before the route's work (which may wait without a time limit:
/// an approval waits for the owner). `request_end` ends when the member gives up on the
/// request; a database query then stops on its server.
/// `body_hold` is the body's share of the server's room for bodies, given back with the body.
BridgeReply handle_json_request(std::shared_ptr<AppState> const& state, std::string_view target, std::string body,
    CallEnd* request_end = nullptr, BodyHold body_hold = {});

/// The largest body, in bytes, that the bridge reads for a member's request to `target`: what the
/// route's fields can take beside the member's identity.
size_t member_body_limit(std::string_view target);

/// The answer to a request whose credential does not hold.
BridgeReply unauthorized();

/// The answer to a request the bridge found no room to read in time: it may come again.
BridgeReply bridge_busy();

/// The answer to a request longer than `limit_bytes`.
BridgeReply request_too_long(size_t limit_bytes);

/// The answer to a member's request whose body passes its route's bound.
BridgeReply member_body_too_long(std::string_view target);

/// The reply as compact JSON with the keys ok, then text.
std::string bridge_reply_json(BridgeReply const& reply);

} // namespace velmora
