#pragma once

#include "base/json.h"
#include "desktop/app.h"

namespace velmora::manifest {

/// The application's built-in manifest as the desktop framework receives it: identity, the one
/// window "main" and what its page may ask of the framework. Fixed when the program is built.
desktop::AppContext app_context();

/// The updater component's settings: {"endpoints": [...], "pubkey": ..., "requireSignedVersion": true}.
Json updater_settings();

} // namespace velmora::manifest
