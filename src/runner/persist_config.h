#pragma once

#include "base/result.h"

namespace velmora {

struct AppState;

/// Makes the current configuration durable and visible: writes config.json, brings every
/// project's `.velmora/project.json` up to date and sends the page the `config` event. Saves
/// from different threads are serialized, so the file and the page always end with the newest
/// configuration. A failed write prints "save config: <error>" on standard error and is not
/// reported further. Takes the config lock itself: never call it while holding that lock.
void persist_config(AppState&);

/// `persist_config` for a caller that must tell the owner when the change did not reach the
/// disk: the project files and the `config` event follow all the same, and the failure is the
/// operating system's description of the step that failed.
Status try_persist_config(AppState&);

} // namespace velmora
