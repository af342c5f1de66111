#pragma once

#include "desktop/app.h"

namespace velmora {

/// What the application hands the framework: the command dispatcher, the setup hook and the
/// exit callback.
struct CoreHooks {
    desktop::AppCommandHandler commands;
    desktop::SetupHook setup;
    desktop::RunEventCallback run_events;
};

/// The hooks of the desktop application.
CoreHooks core_hooks();

} // namespace velmora
