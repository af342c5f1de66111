#pragma once

#include "base/result.h"
#include "tools/child_process.h"

#include <optional>
#include <sys/types.h>

namespace velmora {

/// A started member reader (`member_reader_program`) waiting for its request, with our ends of
/// its standard input and output: the spare one, when it can run now (`member_reader_can_run`:
/// not exited, not stopped by another process) and was started as a new one would be (the same program and
/// environment), else a new one. The caller holds a `MemberReaderPlace` for it; the spare's own
/// place is freed as it is taken.
Result<Child> take_member_reader();

/// Starts a spare reader unless one is kept already or no place is free for it (and no read
/// waits for one), so that the next member's query does not wait for a reader to load its
/// client libraries (about 12 ms).
void keep_a_spare_member_reader();

/// The spare reader's process id, when one is kept.
std::optional<pid_t> spare_member_reader_pid();

/// Kills and reaps the spare reader, if there is one, and frees its place.
void drop_spare_member_reader();

} // namespace velmora
