#pragma once

#include "db/call_end.h"

#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora {

/// The bridge's accepted sockets by the peer's port, so a request's handler (which the HTTP
/// library gives the peer's address but not the socket) can watch its own connection.
class PeerSockets {
public:
    void accepted(int socket);
    /// The socket of the open connection from this loopback port, or -1.
    int socket_of(int peer_port) const;

private:
    mutable std::mutex m_mutex;
    std::map<int, int> m_by_port;
};

/// Ends its `CallEnd` when the member's side of the connection closes while the request is
/// being answered (the member's process ended or gave up on the call), so the work done for
/// it can stop. A socket of -1 is never watched.
class RequestEndWatch {
public:
    explicit RequestEndWatch(int socket);
    RequestEndWatch(RequestEndWatch const&) = delete;
    RequestEndWatch& operator=(RequestEndWatch const&) = delete;
    ~RequestEndWatch();

    CallEnd& call_end() { return m_call_end; }

private:
    void watch(int socket);

    CallEnd m_call_end;
    int m_stop { -1 }; // an eventfd that tells the watcher the answer is done
    std::thread m_watcher;
};

} // namespace velmora
