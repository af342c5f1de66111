/*
 * Builds the team list for `list_team`. The config lock and then the member-runs lock are held
 * together, so names and running states come from one moment. Each member gets one line.
 */
#include "runner/roster.h"

#include "lib/app_state.h"

namespace velmora {

std::string team_roster_text(AppState& state, std::string const& team_id, std::string const& asking_agent)
{
    auto config = state.config.lock();
    auto const* team = find_project(*config, team_id);
    if (!team)
        return "ไม่พบทีม";
    auto runs = state.member_runs.lock();
    std::string text = "ทีม " + team->name + "\n";
    for (auto const& agent : team->agents) {
        auto run = runs->find(member_key(team->id, agent.id));
        bool running = run != runs->end() && run->second.running;
        // Only the role's first line is shown; a trailing CR is stripped only when a newline
        // follows it.
        auto role = std::string_view(agent.role).substr(0, agent.role.find('\n'));
        if (agent.role.find('\n') != std::string::npos && !role.empty() && role.back() == '\r')
            role.remove_suffix(1);
        text += "- " + agent.name;
        if (agent.id == team->boss_id)
            text += " (boss)";
        if (agent.id == asking_agent)
            text += " (คุณ)";
        text += agent.provider == Provider::Codex ? " [ChatGPT/Codex] " : " [Claude] ";
        text += running ? "กำลังทำงาน" : "ว่าง";
        text += ": ";
        text += role;
        text += "\n";
    }
    return text;
}

} // namespace velmora
