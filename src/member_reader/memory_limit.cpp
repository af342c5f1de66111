#include "member_reader/memory_limit.h"

#include "db/sql/postgres_parse.h"

#include <algorithm>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

namespace velmora {

namespace {

// The reader's own threads (its input listener, the time limit's backstop) need little.
constexpr size_t thread_stack_bytes = size_t(1) << 20;

} // namespace

bool member_reader_memory_is_limited()
{
#ifdef VELMORA_ADDRESS_SANITIZER
    return false;
#else
    return true;
#endif
}

void limit_own_memory()
{
    // Each further arena would take a share of the limit for nothing: the reader's few threads
    // hardly ever allocate at the same moment.
    mallopt(M_ARENA_MAX, 1);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        pthread_attr_setstacksize(&attributes, thread_stack_bytes);
        pthread_setattr_default_np(&attributes);
        pthread_attr_destroy(&attributes);
    }
    // The main thread runs the read, and a PostgreSQL read parses its checked statement again,
    // recursing once per level of its tree as the check did on its own thread: the main stack
    // grows on demand to the same size, and it counts against no data limit.
    rlimit stack {};
    if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY && stack.rlim_cur < postgres_parse_stack_bytes) {
        stack.rlim_cur = stack.rlim_max == RLIM_INFINITY ? postgres_parse_stack_bytes
                                                         : std::min<rlim_t>(postgres_parse_stack_bytes, stack.rlim_max);
        setrlimit(RLIMIT_STACK, &stack);
    }
    if (!member_reader_memory_is_limited())
        return;
    // The hard limit leaves room for the check's stack, which only `CheckStackAllowance` uses.
    rlimit limit { member_reader_memory_limit, member_reader_memory_limit + postgres_parse_stack_bytes };
    setrlimit(RLIMIT_DATA, &limit);
}

namespace {

void set_data_limit(size_t bytes)
{
    if (!member_reader_memory_is_limited())
        return;
    rlimit limit {};
    if (getrlimit(RLIMIT_DATA, &limit) != 0)
        return;
    limit.rlim_cur = std::min<rlim_t>(bytes, limit.rlim_max);
    setrlimit(RLIMIT_DATA, &limit);
}

} // namespace

CheckStackAllowance::CheckStackAllowance()
{
    set_data_limit(member_reader_memory_limit + postgres_parse_stack_bytes);
}

CheckStackAllowance::~CheckStackAllowance()
{
    set_data_limit(member_reader_memory_limit);
}

} // namespace velmora
