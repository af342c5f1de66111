#pragma once

#include "tools/unique_fd.h"

#include <memory>

namespace velmora {

struct AppState;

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
/// a thread of its own once read (so a request that waits for the owner blocks nothing else),
/// until the process ends. GET /fs/<fs_token>/<project id>/<path> serves project files; every
/// other request is a member's JSON request.
void bridge_accept_loop(std::shared_ptr<BridgeServer> server, std::shared_ptr<AppState> state);

} // namespace velmora
