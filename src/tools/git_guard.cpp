#include "tools/git_guard.h"

#include <algorithm>
#include <string_view>
#include <utility>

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

// "-c" takes its key up to the first "=", and git's output reaches us as UTF-8 with bad bytes
// replaced: a driver named with either could not be addressed, so it is refused instead.
bool addressable(std::string_view key)
{
    return key.find('=') == std::string_view::npos && key.find("\xEF\xBF\xBD") == std::string_view::npos;
}

// The filter and merge drivers that the repository's own configuration (its config file, a
// worktree's config and whatever they include) defines, as settings that disarm them. A filter
// without commands passes content through unchanged; a merge driver that fails leaves the file
// conflicted, so a merge stops instead of taking a side silently.
Result<std::vector<Setting>> repository_driver_settings(std::string const& path_env, std::filesystem::path const& folder)
{
    auto listed = run_git(path_env, folder, "git", { "config", "-z", "--show-scope", "--get-regexp", "^(filter|merge)\\." }, 10);
    // Nothing matched, or no configuration git can read, in which case the run itself fails.
    if (!listed.ok)
        return std::vector<Setting> {};

    // Entries are "<scope>\0<key>\n<value>\0"; the key's section and name are lower case, its
    // subsection (the driver's name) as written.
    std::vector<Setting> settings;
    std::string_view rest = listed.out;
    while (!rest.empty()) {
        auto scope = rest.substr(0, rest.find('\0'));
        rest.remove_prefix(std::min(rest.size(), scope.size() + 1));
        auto entry = rest.substr(0, rest.find('\0'));
        rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
        if (scope != "local" && scope != "worktree")
            continue;
        auto key = entry.substr(0, entry.find('\n'));
        auto first_dot = key.find('.');
        auto last_dot = key.rfind('.');
        if (first_dot == last_dot) // no driver name: "filter.clean" configures nothing
            continue;
        auto variable = key.substr(last_dot + 1);
        auto driver = std::string(key.substr(0, last_dot));
        bool filter = key.starts_with("filter.") && (variable == "clean" || variable == "smudge" || variable == "process");
        bool merge = key.starts_with("merge.") && variable == "driver";
        if (!filter && !merge)
            continue;
        if (!addressable(key))
            return make_error("git: ไม่รันคำสั่งนี้ เพราะการตั้งค่าของ repository นี้มี driver ชื่อแปลก (" + std::string(key)
                + ") ที่ปิดไม่ได้ — ลบออกจาก .git/config ก่อน");
        if (filter) {
            settings.emplace_back(std::string(key), "");
            settings.emplace_back(driver + ".required", "false");
        } else {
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

} // namespace

Result<std::vector<std::string>> guarded_git_args(std::string const& path_env, std::filesystem::path const& folder,
    std::vector<std::string> const& args)
{
    auto settings = fixed_settings();
    for (auto& setting : TRY(repository_driver_settings(path_env, folder)))
        settings.push_back(std::move(setting));
    std::vector<std::string> guarded;
    for (auto const& [key, value] : settings)
        guarded.insert(guarded.end(), { "-c", key + "=" + value });

    size_t subcommand = 0;
    while (subcommand < args.size()) {
        if (args[subcommand] == "-c" || args[subcommand] == "-C")
            subcommand += 2;
        else if (args[subcommand].starts_with("-"))
            subcommand += 1;
        else
            break;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        guarded.push_back(args[i]);
        if (i == subcommand) {
            auto options = subcommand_options(args[i]);
            guarded.insert(guarded.end(), options.begin(), options.end());
        }
    }
    return guarded;
}

GitRunResult run_git_guarded(std::string const& path_env, std::filesystem::path const& folder,
    std::vector<std::string> const& args, uint64_t timeout_seconds, OutputLimit limit)
{
    auto guarded = guarded_git_args(path_env, folder, args);
    if (!guarded)
        return { false, guarded.error().message };
    return run_git(path_env, folder, "git", *guarded, timeout_seconds, limit);
}

} // namespace velmora
