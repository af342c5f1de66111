#pragma once

#include "base/result.h"
#include "desktop/app.h"

namespace velmora {

/// The application's start-up, run once by the framework on the main thread before any page
/// command: data directory, state load, bridge listener and threads, replay of pending
/// messages, project files, window set-up, self-test threads, and last the registration of the
/// state. Fails only when no data directory can be determined; a bridge that cannot bind stops
/// the process.
Status setup_hook(desktop::App& app);

} // namespace velmora
