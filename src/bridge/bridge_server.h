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
    ~BridgeServer();
    BridgeServer(BridgeServer const&) = delete;
    BridgeServer& operator=(BridgeServer const&) = delete;

private:
    struct Http;
    friend void bridge_accept_loop(std::shared_ptr<BridgeServer>, std::shared_ptr<AppState>);
    std::unique_ptr<Http> m_http;
};

/// Body of the bridge's server thread: serves every connection on a thread of its own (so a
/// request that waits for the owner blocks nothing else) until the socket fails.
/// GET /fs/<fs_token>/<project id>/<path> serves project files; every other request is a
/// member's JSON request.
void bridge_accept_loop(std::shared_ptr<BridgeServer> server, std::shared_ptr<AppState> state);

} // namespace velmora
