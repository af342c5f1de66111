#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct AppState;

/// The absolute, fully resolved folder of the project `team` (symbolic links, "." and ".."
/// resolved); none when no project has that id or its folder is empty, missing or cannot be
/// resolved. Holds the config lock only to copy the folder text.
std::optional<std::filesystem::path> resolve_project_dir(AppState& state, std::string_view team);

/// The folders in which files of the project `team` may be read, as configured: the project's
/// folder, then each member's working folder in roster order; empty for an unknown project.
/// Holds the config lock only to copy them.
std::vector<std::string> project_read_folders(AppState& state, std::string_view team);

} // namespace velmora
