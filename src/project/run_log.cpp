/*
 * A lock-guarded deque: `append` drops the oldest line first, so at most 600 lines are held.
 */
#include "project/run_log.h"

namespace velmora {

void RunLog::append(std::string line)
{
    auto lines = m_lines.lock();
    if (lines->size() >= max_lines)
        lines->pop_front();
    lines->push_back(std::move(line));
}

std::vector<std::string> RunLog::lines() const
{
    auto lines = m_lines.lock();
    return { lines->begin(), lines->end() };
}

} // namespace velmora
