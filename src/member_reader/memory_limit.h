#pragma once

#include "db/work_limits.h"

namespace velmora {

/// Whether this build runs its readers under that limit: AddressSanitizer reserves terabytes
/// of shadow memory and cannot start under it, so a sanitized reader runs without.
bool member_reader_memory_is_limited();

/// Sets `member_reader_memory_limit` on this process, with one malloc arena and 1 MiB thread stacks so that the
/// limit is spent on the read, before anything of the request is read.
void limit_own_memory();

} // namespace velmora
