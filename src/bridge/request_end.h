#pragma once

#include "db/call_end.h"

#include <thread>

namespace velmora {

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
