#pragma once

#include "desktop/app.h"

namespace velmora {

/// The run-event callback: on the exit event saves the pending messages, marks the state as
/// shutting down and stops every running member process, project run and terminal; every
/// other event is ignored. Does nothing when start-up never registered the state.
void shutdown_on_exit(desktop::App& app, desktop::RunEvent event);

} // namespace velmora
