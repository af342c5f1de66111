/*
 * Carries out the page's git commands in the project folder. git_action maps the action name to a
 * helper or to a single run_git_in_project call, and each call passes its own time limit. Helpers
 * that run git more than once stop at the first failed run through TRY and answer that failure;
 * otherwise they answer the last run's result.
 */
#include "workspace/git_actions.h"

#include "base/fs.h"
#include "base/text.h"
#include "tools/unique_fd.h"
#include "workspace/project_git_run.h"

#include <fcntl.h>

namespace velmora {
namespace {

// Values from the page go after "--" wherever git takes them as plain arguments, so a name or
// an address that starts with "-" stays a value and never becomes an option.

Result<std::string> set_identity(std::string const& path_env, std::optional<std::filesystem::path> const& dir,
    std::string const& name, std::string const& email)
{
    // A failure to set the name stops here, so the email is left unchanged.
    TRY(run_git_in_project(path_env, dir, { "config", "--", "user.name", name }, 10));
    return run_git_in_project(path_env, dir, { "config", "--", "user.email", email }, 10);
}

// O_EXCL leaves any existing entry alone, a link or a folder of that name included, and never
// writes through a link.
void write_default_gitignore(std::optional<std::filesystem::path> const& dir)
{
    if (!dir)
        return;
    std::error_code error;
    auto folder = std::filesystem::canonical(*dir, error);
    if (error)
        return;
    // The folder is made canonical before ".gitignore" is appended. A failed open or write is
    // ignored, and init still answers git's output.
    UniqueFd fd(::open((folder / ".gitignore").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd)
        (void)write_all(fd.get(), default_gitignore);
}

Result<std::string> init(std::string const& path_env, std::optional<std::filesystem::path> const& dir)
{
    // The default ".gitignore" is written only after init succeeds.
    auto out = TRY(run_git_in_project(path_env, dir, { "init", "-b", "main" }, 20));
    write_default_gitignore(dir);
    return out;
}

Result<std::string> commit(std::string const& path_env, std::optional<std::filesystem::path> const& dir,
    std::string const& message)
{
    // A blank message is refused before anything is staged.
    if (is_blank(message))
        return make_error("ใส่ข้อความ commit ก่อน");
    // Stages every change, deletions included, before the commit.
    TRY(run_git_in_project(path_env, dir, { "add", "-A" }, 60));
    return run_git_in_project(path_env, dir, { "commit", "-m", message }, 60);
}

Result<std::string> set_remote(std::string const& path_env, std::optional<std::filesystem::path> const& dir,
    std::string const& url)
{
    // Any failure of get-url, not only a missing "origin", leads to add instead of set-url.
    if (run_git_in_project(path_env, dir, { "remote", "get-url", "origin" }, 10).ok())
        return run_git_in_project(path_env, dir, { "remote", "set-url", "--", "origin", url }, 10);
    return run_git_in_project(path_env, dir, { "remote", "add", "--", "origin", url }, 10);
}

} // namespace

Result<std::string> git_action(std::string const& path_env, std::optional<std::filesystem::path> const& project_dir,
    std::string_view action, std::string const& a, std::string const& b)
{
    // What `a` and `b` mean depends on the action: name and email for identity, the message for
    // commit, the address for remote. The other actions ignore them.
    if (action == "identity")
        return set_identity(path_env, project_dir, a, b);
    if (action == "init")
        return init(path_env, project_dir);
    if (action == "commit")
        return commit(path_env, project_dir, a);
    // The -u flag records origin's branch as the upstream of the current branch.
    if (action == "push")
        return run_git_in_project(path_env, project_dir, { "push", "-u", "origin", "HEAD" }, 120);
    // The --ff-only flag makes git refuse the pull when a merge would be needed, instead of
    // creating one.
    if (action == "pull")
        return run_git_in_project(path_env, project_dir, { "pull", "--ff-only" }, 120);
    if (action == "remote")
        return set_remote(path_env, project_dir, a);
    return make_error("unknown git action");
}

} // namespace velmora
