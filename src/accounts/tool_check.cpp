/*
 * Builds the JSON record of tool versions. claude and codex are asked through the paths in the
 * settings. git is asked only after a scan of the search path finds an executable regular file
 * named git.
 */
#include "accounts/tool_check.h"

#include "accounts/provider_cli.h"
#include "lib/app_state.h"

#include <filesystem>
#include <unistd.h>

namespace velmora {
namespace {

// Whether an executable `git` lies in one of the search path's folders.
bool git_on_path(std::string const& path_env)
{
    for (auto const& folder : split_search_path(path_env)) {
        // An empty entry would make the candidate the root path "/git", so it is skipped.
        if (folder.empty())
            continue;
        auto candidate = folder + "/git";
        std::error_code error;
        // The error_code overload makes a missing or unreadable candidate read false instead of
        // throwing; access then asks for execute permission.
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

Json version_or_null(std::optional<std::string> version)
{
    return version ? Json(std::move(*version)) : Json(nullptr);
}

} // namespace

Json check_tools(AppState& state)
{
    // The temporary Locked releases the config lock at the end of this line, before any tool is
    // run.
    auto settings = clone_settings(state.config.lock()->settings);
    Json git = nullptr;
    if (git_on_path(state.path_env))
        git = version_or_null(tool_version(state, "git"));
    Json tools = Json::object();
    tools["claude"] = version_or_null(tool_version(state, settings.claude_path));
    tools["codex"] = version_or_null(tool_version(state, settings.codex_path));
    tools["git"] = std::move(git);
    return tools;
}

} // namespace velmora
