#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora {

struct AppState;

/// The absolute, fully resolved folder of the project `team` (symbolic links, "." and ".."
/// resolved); none when no project has that id or its folder is empty, missing or cannot be
/// resolved. Holds the config lock only to copy the folder text.
std::optional<std::filesystem::path> resolve_project_dir(AppState& state, std::string_view team);

} // namespace velmora
