#pragma once

#include "base/json.h"
#include "base/result.h"

#include <memory>
#include <string>
#include <vector>

namespace velmora {

struct AppState;

// The project's run command: at most one run per project, in a process group of its own, with
// a reader thread that keeps its last output lines and streams them to the page.

/// Starts the project's run command (stopping a run that is still active), records it in the
/// run table and emits "runs"; fails with the owner-facing text when the project is unknown,
/// has no run command, or the shell cannot start.
Status run_project(std::shared_ptr<AppState> const& state, std::string const& team);

/// Sends SIGTERM to the process group of the project's active run; the run stays in the table
/// until its reader has seen the output end. Without an active run it does nothing.
void stop_project_run(AppState& state, std::string const& team);

/// A copy of the active run's log, oldest first; empty when the project has no active run.
std::vector<std::string> project_run_log(AppState& state, std::string const& team);

/// The runs snapshot: project id -> {pid, cmd} for every active run. Emit it after the call,
/// never while holding a lock.
Json project_runs_snapshot(AppState& state);

} // namespace velmora
