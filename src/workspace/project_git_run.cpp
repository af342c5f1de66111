/*
 * Runs git in a project folder and turns its outcome into a Result that carries git's output.
 */
#include "workspace/project_git_run.h"

#include "tools/run_git.h"

namespace velmora {

Result<std::string> run_git_in_project(std::string const& path_env, std::optional<std::filesystem::path> const& project_dir,
    std::vector<std::string> const& args, uint64_t timeout_seconds)
{
    if (!project_dir)
        return make_error(project_folder_missing_text);
    auto result = run_git(path_env, *project_dir, "git", args, timeout_seconds);
    // On failure git's output becomes the error text, so the caller sees what git printed.
    if (!result.ok)
        return make_error(std::move(result.out));
    return std::move(result.out);
}

} // namespace velmora
