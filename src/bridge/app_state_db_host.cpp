#include "bridge/app_state_db_host.h"

#include "bridge/member_call.h"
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

void AppStateDbHost::ask_owner(std::string const& team, std::string const& agent, std::string const& tool, Json input,
    StandingRuleChoice rules, CallEnd* call, std::function<void(OwnerAnswer)> answered)
{
    auto standing = rules == StandingRuleChoice::Apply ? StandingRules::Apply : StandingRules::Skip;
    // What takes the request back should the member hang up first, kept while it may wait.
    auto withdrawal = std::make_shared<std::optional<CallEnd::Subscription>>();
    auto id = ask_approval(m_state, team, agent, tool, std::move(input), standing,
        [answered = std::move(answered), withdrawal](ApprovalAnswer answer) {
            // The owner answers on the main thread, and an allowed write may take long: the
            // member's work goes on on a thread of its own.
            run_on_own_thread([answered, withdrawal, answer] { answered(OwnerAnswer { .allowed = answer.allowed, .note = answer.note }); });
        });
    // The pending approval lives in the state, so the state outlives the withdrawal.
    if (!id.empty() && call)
        *withdrawal = call->on_end([state = &m_state, id] { withdraw_approval(*state, id); });
}

} // namespace velmora
