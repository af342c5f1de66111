#pragma once

#include "base/guarded.h"

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace velmora {

/// The last output lines of one project run, shared by the run table and the run's output
/// reader; it lives as long as either holds it, so a replaced run's reader can still finish
/// its own log.
class RunLog {
public:
    static constexpr size_t max_lines = 600;

    /// Appends `line`, dropping the oldest once 600 are held.
    void append(std::string line);

    /// A copy of every held line, oldest first.
    std::vector<std::string> lines() const;

private:
    mutable Guarded<std::deque<std::string>> m_lines;
};

} // namespace velmora
