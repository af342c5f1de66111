#pragma once

#include <stop_token>
#include <thread>

namespace velmora {

/// Watches the member's connection that carries one bridge request and signals `ended()` once
/// the member's side hangs up (its crew server went away, so nobody waits for the answer any
/// more). The connection is found by its two loopback ports; one that cannot be found is
/// never signalled. Stops watching when dropped.
class CallHangupWatch {
public:
    CallHangupWatch(int local_port, int remote_port);
    ~CallHangupWatch();
    CallHangupWatch(CallHangupWatch const&) = delete;
    CallHangupWatch& operator=(CallHangupWatch const&) = delete;

    std::stop_token ended() const { return m_ended.get_token(); }

private:
    std::stop_source m_ended;
    int m_wake { -1 }; // an eventfd that ends the watch
    std::thread m_thread;
};

} // namespace velmora
