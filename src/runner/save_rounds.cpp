#include "runner/save_rounds.h"

namespace velmora {

Status SaveRounds::save(std::function<Status()> const& write)
{
    std::unique_lock lock(m_mutex);
    // The caller's change is in memory before this number is taken, so any write that reads
    // the state after a later number was taken includes it.
    auto const mine = ++m_asked;
    m_ended.wait(lock, [&] { return m_covered >= mine || !m_writing; });
    if (m_covered >= mine)
        return m_last;
    m_writing = true;
    auto const covers = m_asked;
    lock.unlock();
    auto outcome = write();
    lock.lock();
    m_writing = false;
    m_covered = covers;
    m_last = outcome;
    m_ended.notify_all();
    return outcome;
}

} // namespace velmora
