#include "runner/persist_config.h"

#include "config/config_file.h"
#include "config/views.h"
#include "lib/app_state.h"
#include "sync/project_file.h"

#include <cstdio>
#include <mutex>

namespace velmora {
namespace {

// Held from the snapshot to the event: snapshots are taken, written and announced in one order,
// so an older configuration never replaces a newer one on disk or in the page, and the shared
// temporary name is never used by two saves at once.
std::mutex& save_mutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

void persist_config(AppState& state)
{
    std::lock_guard guard(save_mutex());
    Config snapshot = state.config.copy();
    if (auto saved = write_config_file(state.config_path, snapshot); !saved.ok()) {
        std::string line = "save config: " + saved.error().message + "\n";
        std::fputs(line.c_str(), stderr);
    }
    sync_project_files(state);
    state.app.emit("config", config_to_json(snapshot));
}

} // namespace velmora
