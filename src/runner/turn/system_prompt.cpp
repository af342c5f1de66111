/*
 * Builds a member's system prompt by appending fixed texts from prompt_texts in a set order. The
 * head and one line per teammate come first, then the crew and data-folder rules. The brief, the
 * database note, the worktree notes and the team rules follow, each only when it applies. The
 * worktree section appears only when some member of the team is isolated. Within it, the notes
 * depend on whether this member is isolated and whether it is the boss.
 */
#include "runner/turn/system_prompt.h"

#include "base/text.h"
#include "config/records.h"
#include "runner/member_paths.h"
#include "runner/turn/prompt_texts.h"

#include <algorithm>

namespace velmora {
namespace {

constexpr size_t brief_chars = 4000;

std::string_view first_line(std::string_view text)
{
    // With no newline, find gives npos and substr keeps the whole text. A trailing carriage return
    // of a CRLF line is dropped.
    text = text.substr(0, text.find('\n'));
    if (text.ends_with('\r'))
        text.remove_suffix(1);
    return text;
}

std::string boss_name(Team const& team)
{
    auto const& agents = team.agents;
    auto boss = std::find_if(agents.begin(), agents.end(), [&](Agent const& a) { return a.id == team.boss_id; });
    // A boss id that matches no member shows as "-" in the prompt.
    return boss == agents.end() ? "-" : boss->name;
}

} // namespace

std::vector<std::string> list_agent_branches(std::vector<Agent> const& members, Agent const& member)
{
    std::vector<std::string> entries;
    for (auto const& other : members) {
        // Members are compared by id, so another member that shares this member's name is still
        // listed.
        if (other.isolated && other.id != member.id)
            entries.push_back(fill_text(prompt_texts::branch_entry, { other.name, member_branch(other.name) }));
    }
    return entries;
}

bool has_isolated_members(Team const& team)
{
    return std::any_of(team.agents.begin(), team.agents.end(), [](Agent const& a) { return a.isolated; });
}

std::string build_system_prompt(Team const& team, Agent const& member, std::string const& base_branch)
{
    namespace texts = prompt_texts;
    auto prompt = fill_text(texts::system_head, { member.name, team.name, member.role, boss_name(team) });
    for (auto const& other : team.agents) {
        if (other.id != member.id)
            prompt += fill_text(texts::system_teammate_line, { other.name, first_line(other.role) });
    }
    prompt += texts::system_crew_rules;
    prompt += texts::system_data_folder;
    if (!is_blank(team.brief))
        prompt += fill_text(texts::system_brief, { truncate_chars(trim_unicode_whitespace(team.brief), brief_chars) });
    // A database counts when its ai setting is neither empty nor "off". Any number of such
    // databases adds the note once.
    if (std::any_of(team.dbs.begin(), team.dbs.end(), [](DbConn const& db) { return !db.ai.empty() && db.ai != "off"; }))
        prompt += texts::system_databases;
    if (has_isolated_members(team)) {
        prompt += texts::system_worktree_head;
        if (member.isolated)
            prompt += fill_text(texts::system_own_worktree, { member.cwd, member_branch(member.name), base_branch });
        if (auto branches = list_agent_branches(team.agents, member); !branches.empty())
            prompt += fill_text(texts::system_other_branches, { base_branch, join(branches, ", "), base_branch });
        if (member.id == team.boss_id)
            prompt += fill_text(texts::system_boss_merges, { base_branch });
    }
    if (!is_blank(team.rules))
        prompt += fill_text(texts::system_rules, { team.rules });
    return prompt;
}

} // namespace velmora
