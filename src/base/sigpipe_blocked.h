#pragma once

#include <csignal>

namespace velmora {

/// Keeps SIGPIPE from the calling thread while it lives, so a write to a pipe or socket whose
/// reader has gone fails with EPIPE instead of ending the whole application. A SIGPIPE raised
/// meanwhile is taken off the thread before the previous signal mask returns; one that was
/// already pending before is left alone.
class SigpipeBlocked {
public:
    SigpipeBlocked();
    ~SigpipeBlocked();
    SigpipeBlocked(SigpipeBlocked const&) = delete;
    SigpipeBlocked& operator=(SigpipeBlocked const&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_was_pending { false };
};

} // namespace velmora
