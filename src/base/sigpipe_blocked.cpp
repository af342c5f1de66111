/*
 * The constructor notes whether SIGPIPE was already pending and then blocks it. The destructor
 * consumes a SIGPIPE that became pending only meanwhile, then restores the earlier mask.
 */
#include "base/sigpipe_blocked.h"

#include <cerrno>
#include <pthread.h>
#include <time.h>

namespace velmora {

SigpipeBlocked::SigpipeBlocked()
{
    sigemptyset(&m_pipe);
    sigaddset(&m_pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    m_was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
}

SigpipeBlocked::~SigpipeBlocked()
{
    if (!m_was_pending) {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            timespec none { 0, 0 };
            // A zero timeout takes it without waiting, retrying when interrupted.
            while (sigtimedwait(&m_pipe, nullptr, &none) < 0 && errno == EINTR) { }
        }
    }
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

} // namespace velmora
