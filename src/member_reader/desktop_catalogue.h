#pragma once

#include "db/call_end.h"
#include "db/members/postgres_catalogue_runner.h"
#include "db/members/postgres_member_role.h"
#include "db/members/postgres_catalogue_wire.h"
#include "db/members/postgres_session_facts.h"
#include "member_reader/parent_channel.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

/// The catalogue check's statements answered by the desktop, on its warm session for the
/// reader's connection (`postgres_catalogue_wire.h`), while this reader opens its own. Used by
/// one thread, the check's; read by another once the check's verdict is in.
class DesktopCatalogue {
public:
    DesktopCatalogue(ParentChannel& parent, std::chrono::steady_clock::time_point deadline, CallEnd& call);

    /// Asks the desktop: its rows, or an error when it has none (or the question is too long
    /// to send), after which the question is to be asked on the reader's own session.
    PostgresCatalogueRunner runner();

    /// The rights of the login `role` as the desktop's warm session reads them; none when it has
    /// no answer, after which the reader's own session asks.
    std::optional<PostgresLoginRights> login_rights(std::string const& role);

    /// Whether every answer came from a session like this reader's own narrowed session, of
    /// facts `own`: the same role and search path, on which the names resolve alike.
    bool answered_as(PostgresSessionFacts const& own) const;

private:
    Result<PostgresCatalogueReply> ask(PostgresCatalogueStatement const& statement, std::vector<std::string> const& parameters);

    ParentChannel& m_parent;
    std::chrono::steady_clock::time_point m_deadline;
    CallEnd& m_call;
    std::vector<PostgresSessionFacts> m_sessions;
};

} // namespace velmora
