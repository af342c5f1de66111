#pragma once

#include "base/result.h"
#include "tools/unique_fd.h"

#include <cstdint>

namespace velmora {

/// The bridge's listening TCP socket on 127.0.0.1, bound at start-up to a port the system
/// chooses. Binding is separate from serving so start-up can fail early and store the port
/// before any page command can ask for it; the bridge server takes the socket over.
class BridgeListener {
public:
    /// Binds 127.0.0.1 on a system-chosen port (address reuse on, backlog 128) and listens;
    /// fails with the system's error text, naming the step that failed.
    static Result<BridgeListener> bind_loopback();

    /// The port the socket listens on.
    uint16_t port() const { return m_port; }

    /// Hands the listening socket over to its server.
    UniqueFd take() { return std::move(m_socket); }

private:
    BridgeListener(UniqueFd socket, uint16_t port) : m_socket(std::move(socket)), m_port(port) {}

    UniqueFd m_socket;
    uint16_t m_port { 0 };
};

} // namespace velmora
