#include "bridge/app_state_db_host.h"

#include "lib/app_state.h"
#include "runner/approvals.h"
#include "secrets/passwords.h"

namespace velmora {

bool AppStateDbHost::read_project(std::string_view team, ProjectReader const& read)
{
    auto config = m_state.config.lock();
    auto const* project = find_project(*config, team);
    if (!project)
        return false;
    read(project->dbs, project->cwd);
    return true;
}

std::optional<std::string> AppStateDbHost::stored_password(DbConn const& conn)
{
    return m_state.passwords.get(*open_secret_store(m_state.data_dir), conn.id, &conn);
}

OwnerAnswer AppStateDbHost::ask_owner(std::string const& team, std::string const& agent, std::string const& tool,
    Json const& input, StandingRuleChoice rules, std::stop_token call_ended)
{
    auto standing = rules == StandingRuleChoice::Apply ? StandingRules::Apply : StandingRules::Skip;
    auto answer = request_approval(m_state, team, agent, tool, input, standing, std::move(call_ended));
    return OwnerAnswer { .allowed = answer.allowed, .note = std::move(answer.note) };
}

} // namespace velmora
