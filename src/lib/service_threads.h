#pragma once

#include "lib/bridge_listener.h"
#include "lib/selftest_env.h"

#include <memory>
#include <string>

namespace velmora {

struct AppState;

// The detached threads start-up begins; each runs for the rest of the run (the self-test ones
// until their work is done). A thread the system refuses ends the process with the reason on
// standard error, as start-up cannot go on without it.

/// Starts the thread that drops usage limits once their reset time has passed.
void start_limit_watcher(std::shared_ptr<AppState> const& state);

/// Serves the bridge on its listening socket.
void start_bridge(BridgeListener listener, std::shared_ptr<AppState> const& state);

/// Starts the self-test thread that sends one owner message a second after start.
void start_selftest_message(SelftestMessage message, std::shared_ptr<AppState> const& state);

/// Starts the self-test thread that answers every approval request with `settings.decision`.
void start_auto_approve(AutoApprove settings, std::shared_ptr<AppState> const& state);

/// Starts the self-test thread that runs the operations in the file at `path`.
void start_selftest_ops(std::string path, std::shared_ptr<AppState> const& state);

} // namespace velmora
