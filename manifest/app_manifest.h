#pragma once

#include "base/json.h"
#include "desktop/app.h"

namespace velmora::manifest {

/// The application's built-in manifest as the desktop framework receives it: identity, package
/// information, the one window "main" with its default icon, and what its page may ask of the
/// framework. Fixed when the program is built.
desktop::AppContext app_context();

/// The updater's settings: {"endpoints": [...], "pubkey": ..., "requireSignedVersion": true}.
/// The endpoint and the key are build settings; a build without them has an empty list and an
/// empty key.
Json updater_settings();

} // namespace velmora::manifest
