/*
 * Puts the catalogue check's statements to the desktop through the parent channel and turns each
 * answer line into rows or an error. Every question goes through ask, which refuses one longer
 * than postgres_catalogue_question_byte_limit, waits within the reader's deadline and call, and
 * parses the reply. The runner keeps each answer's session facts so that answered_as can later
 * compare them with the reader's own session.
 */
#include "member_reader/desktop_catalogue.h"

#include "db/members/postgres_catalogue_wire.h"

#include <algorithm>

namespace velmora {

DesktopCatalogue::DesktopCatalogue(ParentChannel& parent, std::chrono::steady_clock::time_point deadline, CallEnd& call)
    : m_parent(parent)
    , m_deadline(deadline)
    , m_call(call)
{
}

Result<PostgresCatalogueReply> DesktopCatalogue::ask(PostgresCatalogueStatement const& statement,
    std::vector<std::string> const& parameters)
{
    auto question = postgres_catalogue_question_line(statement, parameters);
    if (question.size() > postgres_catalogue_question_byte_limit)
        return make_error("a catalogue question too long for the desktop");
    auto line = m_parent.ask_catalogue(question, m_deadline, m_call);
    if (!line)
        return make_error("the desktop gave no catalogue answer");
    auto reply = parse_postgres_catalogue_reply_line(*line);
    if (!reply)
        return make_error("the desktop's catalogue answer cannot be read");
    if (reply->failure)
        return make_error(std::move(*reply->failure));
    return std::move(*reply);
}

PostgresCatalogueRunner DesktopCatalogue::runner()
{
    // The runner holds this object by pointer, so it must not outlive it; each statement it gets
    // answered adds one entry to m_sessions.
    return [this](PostgresCatalogueStatement const& statement,
               std::vector<std::string> const& parameters) -> Result<std::vector<PostgresCatalogueRow>> {
        auto reply = TRY(ask(statement, parameters));
        m_sessions.push_back(std::move(reply.session));
        return std::move(reply.rows);
    };
}

std::optional<PostgresLoginRights> DesktopCatalogue::login_rights(std::string const& role)
{
    // Asked by name, the answer holds whatever role or path the warm session has.
    auto reply = ask(postgres_login_rights_statement(), { role });
    if (!reply.ok())
        return std::nullopt;
    return postgres_login_rights_from(reply->rows, role);
}

bool DesktopCatalogue::answered_as(PostgresSessionFacts const& own) const
{
    // Only answers that came through the runner are recorded here; with none recorded, all_of
    // gives true.
    return std::ranges::all_of(m_sessions, [&](auto const& session) { return session == own; });
}

} // namespace velmora
