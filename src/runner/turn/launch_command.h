#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

struct PreparedTurn;

/// The crew variable that carries the bridge credential. It never goes on a command line,
/// where any local user could read it in /proc/<pid>/cmdline.
inline constexpr std::string_view crew_secret_variable = "VELMORA_TOKEN";

/// What is needed to start a member's provider tool.
struct LaunchCommand {
    std::string program; // the configured tool path; a bare name is looked up on the child's PATH
    std::vector<std::string> args;
    /// Changes to our environment, in order; no value removes the variable.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    std::string input; // written to the tool's standard input
    /// claude: the MCP configuration, to be written to a file only the owner can read at the
    /// path given to `build_launch_command`; empty for codex.
    std::string mcp_config;
    /// The provider account's folder, created before the start.
    std::optional<std::filesystem::path> account_home;
};

/// Where the launch puts what the command line refers to.
struct LaunchPlaces {
    std::string exe_path; // this program, started as the crew server
    std::string path_env; // PATH of the tool
    std::filesystem::path mcp_config_path; // claude's MCP configuration file
};

/// Server names as the tools accept them: every character other than an ASCII letter, digit, "_"
/// or "-" becomes "_"; an empty name becomes "mcp".
std::string sanitize_mcp_name(std::string_view name);

/// The command line, environment and standard input of a member's turn. Fails when an extra
/// server's variable cannot be handed to codex without clashing with another value.
Result<LaunchCommand> build_launch_command(PreparedTurn const& turn, LaunchPlaces const& places);

} // namespace velmora
