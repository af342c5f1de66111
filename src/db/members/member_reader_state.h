#pragma once

#include <sys/types.h>

namespace velmora {

/// Whether the unreaped child `pid` can run now, as its state in /proc/<pid>/stat says: running,
/// sleeping or in a short uninterruptible wait, never stopped or traced (another process's
/// SIGSTOP or debugger), exited or dead. The child is ours and not yet reaped, so its id names
/// no other process. A spare that fails it is dropped for a new reader: the check waits for
/// nothing, so it races no clock.
bool member_reader_can_run(pid_t pid);

} // namespace velmora
