/*
 * Records a provider session id and its account on the member's configuration entry, then saves
 * the configuration. The save runs after the config lock is released.
 */
#include "runner/turn/member_session.h"

#include "lib/app_state.h"
#include "runner/persist_config.h"

#include <algorithm>

namespace velmora {

void update_member_session(AppState& state, std::string const& team, std::string const& member,
    std::string const& session_id, std::string const& account)
{
    {
        auto config = state.config.lock();
        auto* project = find_project(*config, team);
        if (!project)
            return;
        auto& agents = project->agents;
        auto agent = std::find_if(agents.begin(), agents.end(), [&](Agent const& a) { return a.id == member; });
        // An unchanged id and account pair returns early, so repeated reports of one session do
        // not rewrite the saved configuration.
        if (agent == agents.end() || (agent->session_id == session_id && agent->session_account == account))
            return;
        agent->session_id = session_id;
        agent->session_account = account;
    }
    persist_config(state);
}

} // namespace velmora
