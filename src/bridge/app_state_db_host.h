#pragma once

#include "db/db_host.h"

namespace velmora {

struct AppState;

/// The database module's host over the application's shared state: the projects' connections
/// under the configuration lock, passwords through the state's cache and the secret store of its
/// data folder, and the owner's approvals. Used by the bridge's member routes and by the owner's
/// database commands; it borrows the state, which must outlive it.
class AppStateDbHost final : public DbHost {
public:
    explicit AppStateDbHost(AppState& state)
        : m_state(state)
    {
    }

    bool read_project(std::string_view team, ProjectReader const& read) override;
    std::optional<std::string> stored_password(DbConn const& conn) override;
    void ask_owner(std::string const& team, std::string const& agent, std::string const& tool, Json input,
        StandingRuleChoice rules, CallEnd* call, std::function<void(OwnerAnswer)> answered) override;

private:
    AppState& m_state;
};

} // namespace velmora
