#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace velmora::testing {

/// How far this process's peak resident memory rose while it was watched: the kernel's peak
/// (VmHWM) is reset to the present size when watching starts. A rise, not a size, so what the
/// process held before (its fixtures) does not count.
class PeakMemory {
public:
    PeakMemory()
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        m_reset = clear.good();
        m_start_kib = status_kib("VmRSS:");
    }

    /// Whether the kernel took the reset; without it the peak is the process's whole life's.
    bool reset() const { return m_reset; }

    /// MiB the peak rose above the resident memory at the start.
    double rise_mib() const { return (status_kib("VmHWM:") - m_start_kib) / 1024.0; }

    /// MiB resident now above the start.
    double held_mib() const { return (status_kib("VmRSS:") - m_start_kib) / 1024.0; }

private:
    static double status_kib(std::string_view field)
    {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with(field))
                return std::stod(line.substr(field.size()));
        }
        return 0;
    }

    bool m_reset { false };
    double m_start_kib { 0 };
};

} // namespace velmora::testing
