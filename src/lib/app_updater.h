#pragma once

#include "base/json.h"
#include "base/result.h"
#include "desktop/app.h"

namespace velmora {

/// `update_check`: {current, available: false}, {current, available: false, disabled: true} or
/// {current, available: true, version, notes, date}; a failure is the owner's update text.
Result<Json> check_for_update_command(desktop::App const& app);

/// `update_install`: one installation at a time. Downloads the newest release with "update"
/// progress events, checks and installs it over the installed application folder, then
/// restarts the application 800 ms later. Answers null; a failure leaves the installation as
/// it was.
Result<Json> install_update_command(desktop::App const& app);

} // namespace velmora
