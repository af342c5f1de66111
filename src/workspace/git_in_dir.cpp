#include "workspace/git_in_dir.h"

#include "base/text.h"
#include "tools/capture.h"
#include "tools/child_process.h"
#include "tools/git_guard.h"

namespace velmora {

std::optional<std::string> git_in_dir(std::string const& path_env, std::filesystem::path const& folder,
    std::vector<std::string> const& args)
{
    SpawnOptions options;
    options.program = "git";
    options.args = { "-C", folder.string() };
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.set_env("PATH", path_env);
    options.stdin_mode = Stdio::Null;
    options.stdout_mode = Stdio::Pipe;
    options.stderr_mode = Stdio::Null;
    // Reading the project's state must not run what the repository's configuration names.
    guard_against_repository_commands(options, path_env, folder);

    auto child = spawn(options);
    if (!child)
        return std::nullopt;
    auto captured = capture_output(*child, std::chrono::steady_clock::time_point::max());
    if (!captured || !captured->status || !captured->status->success())
        return std::nullopt;
    return decode_utf8_lossy(captured->out);
}

} // namespace velmora
