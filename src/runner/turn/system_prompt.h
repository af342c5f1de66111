#pragma once

#include <string>
#include <vector>

namespace velmora {

struct Agent;
struct Team;

/// "name → `velmora/<slug>`" for every isolated member of `members` other than `member`
/// (compared by id), in the project's order.
std::vector<std::string> list_agent_branches(std::vector<Agent> const& members, Agent const& member);

/// Whether any member of the project works in a worktree of its own.
bool has_isolated_members(Team const& team);

/// The member's Thai system prompt: who it is, its teammates, how to reach them, the project's
/// brief, databases, worktrees and rules. `base_branch` is only used when the project has
/// isolated members.
std::string build_system_prompt(Team const& team, Agent const& member, std::string const& base_branch);

} // namespace velmora
