#include "runner/persist_config.h"

#include "config/config_file.h"
#include "config/views.h"
#include "lib/app_state.h"
#include "sync/project_file.h"

#include <cstdio>
#include <filesystem>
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

Status write_snapshot(AppState& state, Config const& snapshot)
{
    if (state.config_unreadable_in_place.load()) {
        // Until the unreadable original is out of the way, writing would replace it.
        auto moved = set_config_aside(state.config_path);
        std::error_code error;
        if (!moved.ok() && std::filesystem::exists(state.config_path, error))
            return moved.release_error();
        state.config_unreadable_in_place.store(false);
    }
    return write_config_file(state.config_path, snapshot);
}

} // namespace

void persist_config(AppState& state)
{
    (void)try_persist_config(state);
}

Status try_persist_config(AppState& state)
{
    std::lock_guard guard(save_mutex());
    Config snapshot = state.config.copy();
    auto saved = write_snapshot(state, snapshot);
    if (!saved.ok()) {
        std::string line = "save config: " + saved.error().message + "\n";
        std::fputs(line.c_str(), stderr);
    }
    sync_project_files(state.config);
    state.app.emit("config", config_to_json(snapshot));
    return saved;
}

} // namespace velmora
