/*
 * Looks up a project's folders in the shared config under its lock, copying the text out before
 * any filesystem work.
 */
#include "workspace/project_dir.h"

#include "lib/app_state.h"

namespace velmora {

std::optional<std::filesystem::path> resolve_project_dir(AppState& state, std::string_view team)
{
    // Filled inside the block so that the lock is released before canonical touches the
    // filesystem.
    std::string folder;
    {
        auto config = state.config.lock();
        auto const* found = find_project(*config, team);
        if (!found)
            return std::nullopt;
        folder = found->cwd;
    }
    if (folder.empty())
        return std::nullopt;
    std::error_code error;
    auto resolved = std::filesystem::canonical(folder, error);
    if (error)
        return std::nullopt;
    return resolved;
}

std::vector<std::string> project_read_folders(AppState& state, std::string_view team)
{
    auto config = state.config.lock();
    auto const* found = find_project(*config, team);
    if (!found)
        return {};
    // These folders are not resolved or checked here; an empty one is passed on as configured.
    std::vector<std::string> folders { found->cwd };
    for (auto const& agent : found->agents)
        folders.push_back(agent.cwd);
    return folders;
}

} // namespace velmora
