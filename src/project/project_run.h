#pragma once

#include "project/run_log.h"
#include "tools/child_process.h"

#include <memory>
#include <string>

namespace velmora {

/// A project's running run command, as the run table keeps it. The run's output reader owns
/// the `Child` (it waits for it); the table keeps only a reference for signalling, so a stop can
/// never reach a process that merely reuses the run's id.
struct ProjectRun {
    std::string cmd;
    ChildRef child; // the shell, which leads its own process group
    std::shared_ptr<RunLog> log; // shared with the reader; it also tells one run from the next
};

} // namespace velmora
