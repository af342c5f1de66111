#pragma once

#include "db/work_limits.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_ADDRESS_SANITIZER 1
#endif
#endif

namespace velmora {

/// Whether this build runs its readers under that limit: AddressSanitizer reserves terabytes
/// of shadow memory and cannot start under it, so a sanitized reader runs without.
bool member_reader_memory_is_limited();

/// Sets `member_reader_memory_limit` on this process, with one malloc arena and 1 MiB thread stacks so that the
/// limit is spent on the read, before anything of the request is read.
void limit_own_memory();

/// For its life, the limit grows by the stack of the thread that checks a member's PostgreSQL
/// text (`postgres_parse_stack_bytes`): the kernel counts a thread's whole stack as data from
/// its start, and would leave the check a third of the limit. The check's heap gets the whole
/// limit; the limit is back before the checked statement runs.
class CheckStackAllowance {
public:
    CheckStackAllowance();
    ~CheckStackAllowance();
    CheckStackAllowance(CheckStackAllowance const&) = delete;
    CheckStackAllowance& operator=(CheckStackAllowance const&) = delete;
};

} // namespace velmora
