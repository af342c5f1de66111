#pragma once

#include "config/records.h"

#include <string>
#include <utility>
#include <vector>

namespace velmora {

/// Everything the launch of a member's provider tool needs, made by the turn's preparation.
struct PreparedTurn {
    Provider provider { Provider::Claude };
    std::string work_folder;
    std::string system_prompt;
    std::string prompt;
    bool resume { false };
    std::string session_id;
    std::string account; // "" = the machine's own login
    std::string model;
    std::string effort;
    std::string permission;
    std::vector<std::string> allowed_tools;
    bool isolated { false };
    std::string project_folder; // the project's `cwd` as configured
    std::vector<McpServer> servers;
    Settings settings;
    /// VELMORA_PORT, VELMORA_TOKEN, VELMORA_TEAM, VELMORA_AGENT, VELMORA_V, in this order: for
    /// the crew server the tool starts, never for the tool itself.
    std::vector<std::pair<std::string, std::string>> crew_env;
};

} // namespace velmora
