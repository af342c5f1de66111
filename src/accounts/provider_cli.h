#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

struct AppState;

/// How one run of a provider tool ended: whether it exited with status 0, and its standard
/// output followed by its standard error, trimmed.
struct CliRun {
    bool success { false };
    std::string output;
};

/// An environment variable given to one tool run, such as the account's configuration folder.
using ExtraVariable = std::pair<std::string, std::string>;

/// The account folder as the tool's variable; none for the machine's own login (no folder).
std::optional<ExtraVariable> home_variable(char const* name, std::optional<std::string> const& home);

/// The folders of a search path ("a:b:c"), in order, empty ones included.
std::vector<std::string> split_search_path(std::string const& path_env);

/// Runs a provider tool to its end with PATH = `search_path` (a bare name is looked up there),
/// no standard input and without CLAUDECODE; none when it cannot be started.
std::optional<CliRun> run_provider_cli(std::string const& executable, std::vector<std::string> const& args,
    std::string const& search_path, std::optional<ExtraVariable> const& extra = std::nullopt);

/// The tool's `--version` output, trimmed, when it runs and exits with status 0.
std::optional<std::string> tool_version(AppState& state, std::string const& tool);

/// The provider's executable ("claude" or "codex"): the configured path when it answers
/// `--version`, else the first one found in the search folders, which is then stored and saved.
std::optional<std::string> find_provider_clis(AppState& state, std::string const& provider);

} // namespace velmora
