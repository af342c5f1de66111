/*
 * Copies a project's configured folders out of the config, so callers can read files without
 * holding the lock.
 */
#include "lib/project_folders.h"

#include "lib/app_state.h"

#include <algorithm>

namespace velmora {

std::vector<std::string> project_read_folders(AppState& state, std::string_view team)
{
    auto config = state.config.lock();
    auto const& teams = config->teams;
    auto found = std::find_if(teams.begin(), teams.end(), [&](Team const& each) { return each.id == team; });
    if (found == teams.end())
        return {};
    // The project's own folder comes first, and member folders follow in roster order.
    std::vector<std::string> folders { found->cwd };
    for (auto const& agent : found->agents)
        folders.push_back(agent.cwd);
    return folders;
}

} // namespace velmora
