#pragma once

#include "base/json.h"
#include "lib/bridge_listener.h"
#include "lib/selftest_env.h"

#include <memory>
#include <string>

namespace velmora {
struct AppState;
}

/// What start-up, the core commands and shutdown ask of the modules around them. Each function
/// calls its module's own operation; where this build does not have the module yet, it does
/// the plain thing that module's absence means (nothing to start, nothing pending, no entries).
namespace velmora::neighbour {

/// Starts the detached thread that drops usage limits once their reset time has passed.
void start_limit_watcher(std::shared_ptr<AppState> const& state);

/// Serves the bridge on its listening socket for the rest of the run.
void start_bridge(BridgeListener listener, std::shared_ptr<AppState> const& state);

/// Starts the self-test thread that sends one owner message a second after start.
void start_selftest_message(SelftestMessage message, std::shared_ptr<AppState> const& state);

/// Starts the self-test thread that answers every approval request with `settings.decision`.
void start_auto_approve(AutoApprove settings, std::shared_ptr<AppState> const& state);

/// Starts the self-test thread that runs the operations in the file at `path`.
void start_selftest_ops(std::string path, std::shared_ptr<AppState> const& state);

/// Wakes every member of `provider` that may run now and has queued work asking to wake it.
void resume_provider_members(std::shared_ptr<AppState> const& state, std::string const& provider);

/// The member status view: member key -> {running, queued, usage, model}.
Json member_status_json(AppState& state);

/// Every tool call waiting for the owner, as ApprovalRequest objects.
Json pending_approvals_json(AppState& state);

/// Every recorded usage limit, as UsageLimit objects.
Json usage_limits_json(AppState& state);

/// Project id -> {pid, cmd} of every running project run.
Json project_runs_view(AppState& state);

/// Sends SIGTERM to the project run's whole process group; the entry stays until its output
/// reader sees the output end. An unknown id does nothing.
void stop_project_run(AppState& state, std::string const& team);

/// Removes the terminal, kills its shell and closes its pseudo-terminal. An unknown id does
/// nothing.
void close_terminal(AppState& state, std::string const& id);

/// Cancels on their servers the database queries still running, and any that start later.
void cancel_database_work(AppState& state);

/// Deletes the member's handoff file in the project folder; failures are ignored.
void delete_member_memory(std::string const& project_dir, std::string const& member_name);

} // namespace velmora::neighbour
