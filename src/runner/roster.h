#pragma once

#include <string>

namespace velmora {

struct AppState;

/// The Thai team list a member reads through `list_team`: the project's name, then one line per
/// member with its role's first line, provider, running state and marks for the boss and the
/// asking member; "ไม่พบทีม" for an unknown project.
std::string team_roster_text(AppState& state, std::string const& team, std::string const& asking_agent);

} // namespace velmora
