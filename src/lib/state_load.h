#pragma once

#include "config/records.h"
#include "desktop/app.h"

#include <filesystem>
#include <memory>

namespace velmora {

struct AppState;

/// Builds the shared state from the data directory and the user's environment: the
/// configuration, usage totals from the event logs, the event counter, two fresh tokens, the
/// executable's path and the login shell's search path. Every fault falls back to a default;
/// nothing is written, and an unreadable configuration is only moved aside.
std::shared_ptr<AppState> load_app_state(desktop::App app, std::filesystem::path const& data_dir);

/// What the state load found in `config.json`.
struct LoadedConfig {
    Config config;
    /// An unreadable file that could not be moved aside still sits at the path; the next save
    /// must move it before writing there.
    bool unreadable_in_place { false };
};

/// The configuration in `config_path`. Only a missing file means "start empty" silently; a file
/// that cannot be read, is not UTF-8 or does not parse is first moved aside to
/// "config.broken-<seconds>.json" with one line on standard error, so no save can ever erase
/// the owner's configuration.
LoadedConfig load_config_or_default(std::filesystem::path const& config_path);

} // namespace velmora
