#pragma once

#include "base/json.h"
#include "http_server/http_request.h"

#include <functional>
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

class MemberCall;

/// A member's request (any method but GET) as the bridge reads it.
struct MemberRequest {
    std::string target;
    std::string body;
    /// The body's share of the server's room for bodies, given back with the body.
    BodyHold body_hold;
    /// The member its head proved (`member_caller_key`), or empty when the head proved none.
    std::string head_caller;
    /// Counts the call among its member's calls, for a member the head did not prove; false
    /// when the member holds as many as it may.
    std::function<bool(std::string const&)> count_caller;
};

/// Answers one member request through `call`: checks the member's credential against the team
/// and agent it claims, counts the call among that member's, then dispatches by the exact
/// request target. Nothing of the body is built before the credential holds, and then only
/// the route's own fields; the body is let go once they are read, before the route's work.
/// Most routes answer before this returns; an approval, and a write that the owner must allow,
/// are answered later by whoever decides them, and hold no thread meanwhile. `call` ends when
/// the member gives up on the request: a database query then stops on its server, and an
/// approval it waits for is withdrawn.
void handle_json_request(std::shared_ptr<AppState> const& state, MemberRequest request, std::shared_ptr<MemberCall> const& call);

/// The key under which a member's calls and bodies are counted.
std::string member_caller_key(std::string_view team, std::string_view agent);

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
