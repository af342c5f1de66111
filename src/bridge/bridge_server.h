#pragma once

#include "http_server/http_server.h"
#include "tools/unique_fd.h"

#include <memory>

namespace velmora {

struct AppState;

/// What one current member may hold of the bridge at once: two bodies of the largest route and
/// small ones beside them, a few more waiting, and calls open in any state (being read, handled,
/// or waiting for the owner). A member's crew server sends one request at a time; these leave
/// room for a few more (a member run twice, a tool's own calls) and none for a flood, which is
/// told at once that the bridge is busy.
inline constexpr CallerRoom member_room { .bodies = 4, .bytes = size_t(5) << 20, .waiting = 8, .calls = 16 };

/// The local bridge's HTTP/1 server over a listening socket that start-up bound to 127.0.0.1.
class BridgeServer {
public:
    /// Takes over the listening socket; serving starts with `bridge_accept_loop`.
    explicit BridgeServer(UniqueFd listening_socket);
    BridgeServer(BridgeServer const&) = delete;
    BridgeServer& operator=(BridgeServer const&) = delete;

private:
    friend void bridge_accept_loop(std::shared_ptr<BridgeServer>, std::shared_ptr<AppState>);
    UniqueFd m_listening;
};

/// Body of the bridge's server thread: reads every request on this thread and handles each on
/// a thread of its own once read, until the process ends; a request that waits for the owner
/// holds no thread meanwhile and blocks nothing else. GET /fs/<fs_token>/<project id>/<path> serves project files; every
/// other request is a member's JSON request.
void bridge_accept_loop(std::shared_ptr<BridgeServer> server, std::shared_ptr<AppState> state);

} // namespace velmora
