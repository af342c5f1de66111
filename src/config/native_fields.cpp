#include "config/native_fields.h"

#include <algorithm>

namespace velmora {
namespace {

template<typename Record>
Record const* find_by_id(std::vector<Record> const& records, std::string const& id)
{
    auto found = std::find_if(records.begin(), records.end(), [&](Record const& each) { return each.id == id; });
    return found == records.end() ? nullptr : &*found;
}

void carry_member(Agent const& current, Agent& incoming)
{
    if (incoming.provider == current.provider) {
        incoming.session_id = current.session_id;
        incoming.session_account = current.session_account;
    } else {
        // The other tool cannot resume this tool's conversation.
        incoming.session_id.clear();
        incoming.session_account.clear();
    }
    incoming.fresh_since = current.fresh_since;
    incoming.isolated = current.isolated;
    // The same membership goes on; only a member new to its project is a new one.
    incoming.membership = current.membership;
    if (current.isolated)
        incoming.cwd = current.cwd;
}

} // namespace

void carry_native_fields(Config const& current, Config& incoming)
{
    for (auto& team : incoming.teams) {
        auto const* current_team = find_by_id(current.teams, team.id);
        if (!current_team)
            continue;
        for (auto& member : team.agents) {
            if (auto const* current_member = find_by_id(current_team->agents, member.id))
                carry_member(*current_member, member);
        }
    }
}

} // namespace velmora
