#pragma once

#include "config/records.h"

namespace velmora::testing {

/// Project "t1" with one member "a", named "member-a", of the default member settings.
inline Config one_member_team()
{
    Team team;
    team.id = "t1";
    Agent agent = agent_default();
    agent.id = "a";
    agent.name = "member-a";
    team.agents.push_back(agent);
    Config config;
    config.teams.push_back(team);
    return config;
}

} // namespace velmora::testing
