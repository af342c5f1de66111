#include "workspace/git_in_dir.h"

#include "base/text.h"
#include "tools/capture.h"
#include "tools/child_process.h"
#include "tools/git_guard.h"

namespace velmora {

std::optional<std::string> git_in_dir(std::string const& path_env, std::filesystem::path const& folder,
    std::vector<std::string> const& args)
{
    // Reading the project's state must not run what the repository's configuration names.
    auto guarded = guarded_git_args(path_env, folder, args);
    if (!guarded)
        return std::nullopt;
    SpawnOptions options;
    options.program = "git";
    options.args = { "-C", folder.string() };
    options.args.insert(options.args.end(), guarded->begin(), guarded->end());
    options.set_env("PATH", path_env);
    options.stdin_mode = Stdio::Null;
    options.stdout_mode = Stdio::Pipe;
    options.stderr_mode = Stdio::Null;

    auto child = spawn(options);
    if (!child)
        return std::nullopt;
    // Every caller shows a beginning of the output (400 status lines, 300,000 characters of a
    // diff, a branch name): the first megabytes are kept and the rest is read past, so a huge
    // diff still answers its beginning and memory stays bounded.
    constexpr OutputLimit shown_limit { 8u << 20, OutputLimit::Past::KeepPrefix };
    auto captured = capture_output(*child, std::chrono::steady_clock::time_point::max(), shown_limit);
    if (!captured || !captured->status || !captured->status->success())
        return std::nullopt;
    return decode_utf8_lossy(captured->out);
}

} // namespace velmora
