#pragma once

#include <sys/types.h>

namespace velmora {

/// Called by the member reader once it has loaded and waits for its request: it renames its
/// own thread (the `comm` of /proc/<pid>/stat), a mark that anyone may read and that only the
/// reader itself sets.
void mark_member_reader_loaded();

/// Whether the unreaped child `pid` is a reader that has loaded (`mark_member_reader_loaded`)
/// and can run now: neither stopped nor traced (another process's SIGSTOP), nor exited. The
/// proof waits for nothing; a spare that fails it is dropped for a new reader.
bool member_reader_can_run(pid_t pid);

} // namespace velmora
