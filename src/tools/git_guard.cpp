#include "tools/git_guard.h"

#include "tools/capture.h"

#include <array>
#include <chrono>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using Setting = std::pair<std::string, std::string>;

// Settings that would otherwise make the runs below start a program: fsmonitor on every index
// refresh, hooks around commits, checkouts and merges, signing and signature checks, and the
// recursion that would run git again inside a submodule under that submodule's configuration.
std::vector<Setting> fixed_settings()
{
    return {
        { "core.fsmonitor", "false" },
        { "core.hooksPath", "/dev/null" },
        { "commit.gpgSign", "false" },
        { "log.showSignature", "false" },
        { "merge.verifySignatures", "false" },
        { "submodule.recurse", "false" },
    };
}

// The filter and merge drivers that the repository's own configuration (its config file, a
// worktree's config and whatever they include) defines, as settings that disarm them. A filter
// without commands passes content through unchanged; a merge driver that fails leaves the file
// conflicted, so a merge stops instead of taking a side silently.
std::vector<Setting> repository_driver_settings(std::string const& path_env, std::filesystem::path const& folder)
{
    SpawnOptions query;
    query.program = "git";
    query.args = { "config", "-z", "--show-scope", "--get-regexp", "^(filter|merge)\\." };
    query.working_directory = folder;
    query.set_env("PATH", path_env);
    query.set_env("GIT_TERMINAL_PROMPT", "0");
    query.stdin_mode = Stdio::Null;
    query.stdout_mode = Stdio::Pipe;
    query.stderr_mode = Stdio::Null;
    query.grouping = Grouping::NewGroup;
    auto child = spawn(query);
    if (!child)
        return {};
    auto captured = capture_output(*child, std::chrono::steady_clock::now() + std::chrono::seconds(10));
    if (!captured || !captured->status || !captured->status->success())
        return {};

    // Entries are "<scope>\0<key>\n<value>\0"; the key's section and name are lower case, its
    // subsection (the driver's name) as written, and may hold any character but a line feed.
    std::vector<Setting> settings;
    std::string_view rest = captured->out;
    while (!rest.empty()) {
        auto scope_end = rest.find('\0');
        if (scope_end == std::string_view::npos)
            break;
        auto scope = rest.substr(0, scope_end);
        rest.remove_prefix(scope_end + 1);
        auto entry_end = rest.find('\0');
        auto entry = rest.substr(0, entry_end);
        rest.remove_prefix(entry_end == std::string_view::npos ? rest.size() : entry_end + 1);
        if (scope != "local" && scope != "worktree")
            continue;
        auto key = entry.substr(0, entry.find('\n'));
        auto first_dot = key.find('.');
        auto last_dot = key.rfind('.');
        if (first_dot == last_dot) // no driver name: "filter.clean" configures nothing
            continue;
        auto variable = key.substr(last_dot + 1);
        auto driver = std::string(key.substr(0, last_dot));
        if (key.starts_with("filter.") && (variable == "clean" || variable == "smudge" || variable == "process")) {
            settings.emplace_back(std::string(key), "");
            settings.emplace_back(driver + ".required", "false");
        } else if (key.starts_with("merge.") && variable == "driver") {
            settings.emplace_back(std::string(key), "exit 1");
        }
    }
    return settings;
}

// The options that keep a subcommand from handing content to programs of the configuration
// (diff.external, diff.<driver>.command and .textconv) or from running git in submodules.
std::vector<std::string> subcommand_options(std::string_view subcommand)
{
    if (subcommand == "diff")
        return { "--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty" };
    if (subcommand == "show" || subcommand == "log")
        return { "--no-ext-diff", "--no-textconv" };
    if (subcommand == "status")
        return { "--ignore-submodules=dirty" };
    return {};
}

void insert_subcommand_options(std::vector<std::string>& args)
{
    size_t index = 0;
    while (index < args.size()) {
        if (args[index] == "-c" || args[index] == "-C")
            index += 2;
        else if (args[index].starts_with("-"))
            index += 1;
        else
            break;
    }
    if (index >= args.size())
        return;
    auto options = subcommand_options(args[index]);
    args.insert(args.begin() + static_cast<std::ptrdiff_t>(index) + 1, options.begin(), options.end());
}

} // namespace

void guard_against_repository_commands(SpawnOptions& options, std::string const& path_env,
    std::filesystem::path const& folder)
{
    auto settings = fixed_settings();
    for (auto& setting : repository_driver_settings(path_env, folder))
        settings.push_back(std::move(setting));
    // Passed through the environment rather than "-c": a driver's name may hold "=", which
    // "-c" would take for the end of the key. Git hands these on to the git runs it starts.
    options.set_env("GIT_CONFIG_COUNT", std::to_string(settings.size()));
    for (size_t i = 0; i < settings.size(); ++i) {
        options.set_env("GIT_CONFIG_KEY_" + std::to_string(i), settings[i].first);
        options.set_env("GIT_CONFIG_VALUE_" + std::to_string(i), settings[i].second);
    }
    insert_subcommand_options(options.args);
}

} // namespace velmora
