#pragma once

#include <cstddef>
#include <fstream>
#include <string>

namespace velmora::testing {

/// Makes the process's peak resident memory (VmHWM) start again from what it holds now.
inline void reset_peak_memory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

/// The process's peak resident memory (VmHWM) since it started or was last reset, in bytes.
inline size_t peak_memory_bytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:"))
            return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

/// How far the peak rose above what the process held when `reset_peak_memory` last ran.
class PeakMemoryRise {
public:
    PeakMemoryRise()
    {
        reset_peak_memory();
        m_start = peak_memory_bytes();
    }
    size_t bytes() const
    {
        size_t peak = peak_memory_bytes();
        return peak > m_start ? peak - m_start : 0;
    }

private:
    size_t m_start { 0 };
};

} // namespace velmora::testing
