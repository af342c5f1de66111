#pragma once

#include "base/result.h"
#include "tools/child_process.h"

namespace velmora {

/// A started member reader (`member_reader_program`) waiting for its request, with our ends of
/// its standard input and output: the spare one, when it still lives and was started as a new
/// one would be (the same program and environment), else a new one.
Result<Child> take_member_reader();

/// Starts a spare reader unless one is kept already, so that the next member's query does not
/// wait for a reader to load its client libraries (about 12 ms). A reader whose input ends
/// before its request exits: the spare left when the application ends goes with it.
void keep_a_spare_member_reader();

} // namespace velmora
