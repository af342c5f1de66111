#pragma once

#include "base/result.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace velmora {

/// Saves of one file that many threads ask for at once, each after changing what the file
/// holds. A caller returns once a save that began after its call has ended, with that save's
/// outcome; one thread writes at a time, and a write covers every caller that came before it.
/// So thirty messages queued at once cost two or three writes of the file, not thirty ever
/// longer ones in a row, and a write never overtakes a later one.
class SaveRounds {
public:
    Status save(std::function<Status()> const& write);

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    uint64_t m_asked { 0 };
    uint64_t m_covered { 0 };
    bool m_writing { false };
    Status m_last { Ok {} };
};

} // namespace velmora
