#pragma once

#include "tools/child_process.h"

#include <deque>
#include <string>

namespace velmora {

/// A project's running run command and its last output lines. The run's output reader owns the
/// `Child` (it waits for it); the table keeps only a reference for signalling, so a stop can
/// never reach a process that merely reuses the run's id.
struct ProjectRun {
    std::string cmd;
    ChildRef child; // leads its own process group
    std::deque<std::string> lines; // the last 600 output lines
};

} // namespace velmora
