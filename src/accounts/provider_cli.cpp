/*
 * Runs provider tools as child processes and finds where they are installed. run_to_end is the
 * single spawn path: empty standard input, both outputs piped and capped, and no deadline.
 * run_provider_cli and tool_version shape its result differently. find_provider_clis tries the
 * configured path first, then the search-path folders, ~/.local/bin, the codex app folder, and
 * finally npm's global bin. It writes the first hit back into the settings and saves them, so
 * later calls succeed on the configured path.
 */
#include "accounts/provider_cli.h"

#include "base/text.h"
#include "lib/app_state.h"
#include "runner/persist_config.h"
#include "tools/capture.h"
#include "tools/child_process.h"

#include <chrono>
#include <filesystem>

namespace velmora {
namespace {

struct Captured {
    ExitStatus status;
    std::string out;
    std::string err;
};

// Runs to the end with no time limit: a tool that asks for nothing ends by itself, and these
// runs never wait for the user (standard input is empty).
std::optional<Captured> run_to_end(SpawnOptions options)
{
    options.stdin_mode = Stdio::Null;
    options.stdout_mode = Stdio::Pipe;
    options.stderr_mode = Stdio::Pipe;
    auto child = spawn(options);
    if (!child.ok())
        return std::nullopt;
    // Versions, login states and a folder: a tool that prints more than this is not answering
    // the question, and counts as a run that failed.
    constexpr OutputLimit answer_limit { 1u << 20, OutputLimit::Past::Fail };
    auto captured = capture_output(*child, std::chrono::steady_clock::time_point::max(), answer_limit);
    // A capture that fails, or one that ends without an exit status, gives none just as a failed
    // spawn does, so callers cannot tell these cases apart.
    if (!captured.ok() || !captured->status)
        return std::nullopt;
    return Captured { *captured->status, std::move(captured->out), std::move(captured->err) };
}

// Where `npm install -g` puts its commands on Linux; asked only when the usual folders have
// no tool, since npm takes a moment to start.
std::optional<std::string> npm_global_bin(std::string const& path_env)
{
    SpawnOptions options;
    options.program = "npm";
    options.args = { "prefix", "-g" };
    options.set_env("PATH", path_env);
    auto run = run_to_end(std::move(options));
    if (!run || !run->status.success())
        return std::nullopt;
    // npm prints its global prefix, for example /usr/local, and global commands sit in its bin
    // folder: /usr/local/bin.
    auto prefix = trim_unicode_whitespace(decode_utf8_lossy(run->out));
    if (prefix.empty())
        return std::nullopt;
    return prefix + "/bin";
}

bool is_regular_file(std::string const& path)
{
    std::error_code error;
    // Errors such as a missing path or a denied permission read as false instead of throwing.
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

std::optional<ExtraVariable> home_variable(char const* name, std::optional<std::string> const& home)
{
    if (!home)
        return std::nullopt;
    return ExtraVariable { name, *home };
}

std::vector<std::string> split_search_path(std::string const& path_env)
{
    std::vector<std::string> folders;
    size_t start = 0;
    for (;;) {
        // Every colon starts a new folder, so "a::b" gives a, "" and b, and an empty path gives
        // one empty folder. The last piece is taken when find returns npos, because substr with
        // that length runs to the end.
        auto end = path_env.find(':', start);
        folders.push_back(path_env.substr(start, end - start));
        if (end == std::string::npos)
            return folders;
        start = end + 1;
    }
}

std::optional<CliRun> run_provider_cli(std::string const& executable, std::vector<std::string> const& args,
    std::string const& search_path, std::optional<ExtraVariable> const& extra)
{
    SpawnOptions options;
    options.program = executable;
    options.args = args;
    options.set_env("PATH", search_path);
    // Removes the variable from the child's environment whatever the application itself inherited.
    options.unset_env("CLAUDECODE");
    if (extra)
        options.set_env(extra->first, extra->second);
    auto run = run_to_end(std::move(options));
    if (!run)
        return std::nullopt;
    // Joins the streams, standard output first, so text printed on standard error still reaches
    // the caller. A nonzero exit is reported as success false rather than dropped.
    return CliRun { run->status.success(), trim_unicode_whitespace(decode_utf8_lossy(run->out + run->err)) };
}

std::optional<std::string> tool_version(AppState& state, std::string const& tool)
{
    SpawnOptions options;
    options.program = tool;
    options.args = { "--version" };
    options.set_env("PATH", state.path_env);
    auto run = run_to_end(std::move(options));
    if (!run || !run->status.success())
        return std::nullopt;
    // Unlike run_provider_cli, this keeps only standard output, and a nonzero exit gives none.
    return trim_unicode_whitespace(decode_utf8_lossy(run->out));
}

std::optional<std::string> find_provider_clis(AppState& state, std::string const& provider)
{
    bool codex = provider == "codex";
    std::string configured;
    {
        auto config = state.config.lock();
        configured = codex ? config->settings.codex_path : config->settings.claude_path;
    }
    // The configured path must start and exit 0 on --version. An empty or stale path falls through
    // to the search below.
    if (auto run = run_provider_cli(configured, { "--version" }, state.path_env); run && run->success)
        return configured;

    auto folders = split_search_path(state.path_env);
    folders.push_back(env_text("HOME").value_or("") + "/.local/bin");
    if (codex)
        folders.push_back("/Applications/ChatGPT.app/Contents/Resources/codex-cli/bin");
    std::optional<std::string> found;
    // The first folder holding a regular file named after the provider wins. An empty folder from
    // the search path yields a path such as "/codex".
    for (auto const& folder : folders) {
        if (is_regular_file(folder + "/" + provider)) {
            found = folder + "/" + provider;
            break;
        }
    }
    if (!found) {
        // npm is started only after every folder has missed.
        if (auto folder = npm_global_bin(state.path_env); folder && is_regular_file(*folder + "/" + provider))
            found = *folder + "/" + provider;
    }
    if (!found)
        return std::nullopt;

    {
        // The lock is held only for the write and released before persist_config runs.
        auto config = state.config.lock();
        (codex ? config->settings.codex_path : config->settings.claude_path) = *found;
    }
    persist_config(state);
    return found;
}

} // namespace velmora
