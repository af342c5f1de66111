#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct AppState;

/// The folders in which files of the project `team` may be read, as configured: the project's
/// folder, then each member's working folder in roster order; empty for an unknown project.
/// Holds the config lock only to copy them.
std::vector<std::string> project_read_folders(AppState& state, std::string_view team);

} // namespace velmora
