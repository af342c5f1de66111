#pragma once

// How far another process's resident memory peaks while a benchmark watches it, read from
// /proc: the kernel's peak (VmHWM) is reset to the present size when watching starts.

#include <fstream>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace velmora::bench {

/// A kibibyte field of /proc/<pid>/status ("VmRSS:", "VmHWM:"), 0 when missing.
inline double status_kib(pid_t pid, std::string_view field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field))
            return std::stod(line.substr(field.size()));
    }
    return 0;
}

/// How far a process's resident peak rose while watched.
class PeakRise {
public:
    explicit PeakRise(pid_t pid)
        : m_pid(pid)
    {
        std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
        m_start_kib = status_kib(pid, "VmRSS:");
    }
    double mib() const { return (status_kib(m_pid, "VmHWM:") - m_start_kib) / 1024.0; }

private:
    pid_t m_pid;
    double m_start_kib;
};

} // namespace velmora::bench
