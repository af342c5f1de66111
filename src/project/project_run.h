#pragma once

#include <deque>
#include <string>
#include <sys/types.h>

namespace velmora {

/// A project's running run command: a process-group leader and its last output lines.
struct ProjectRun {
    std::string cmd;
    pid_t pid { 0 };
    std::deque<std::string> lines; // the last 600 output lines
};

} // namespace velmora
