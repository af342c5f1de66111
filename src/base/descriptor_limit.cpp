/*
 * Lifts the soft open-descriptor limit to the hard limit when they differ; a failing getrlimit or
 * setrlimit is ignored.
 */
#include "base/descriptor_limit.h"

#include <sys/resource.h>

namespace velmora {

void raise_descriptor_limit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace velmora
