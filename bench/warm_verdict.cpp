/*
 * Decides a member's PostgreSQL read on a background thread while the caller opens the read's own
 * session. The constructor starts a detached thread that asks each catalogue statement of the warm
 * session, records the facts of the session that answered, and sets the promise with the refusal
 * check's result. ready then waits on that verdict and fails on a refusal or a mismatched session.
 */
#include "warm_verdict.h"

#include "db/members/postgres_catalogue_wire.h"
#include "db/members/postgres_member_catalogue_check.h"
#include "db/members/postgres_session_facts.h"
#include "db/members/postgres_warm_sessions.h"
#include "db/query_time_limits.h"

#include <thread>
#include <vector>

namespace velmora::bench {

struct WarmVerdict::Asking {
    DbTarget target;
    PostgresMemberText checked;
    std::vector<PostgresSessionFacts> sessions;
    std::promise<Result<std::optional<std::string>>> decided;
};

WarmVerdict::WarmVerdict(DbTarget const& target, PostgresMemberText const& checked)
    : m_asking(std::make_shared<Asking>(target, checked))
{
    m_verdict = m_asking->decided.get_future();
    // The thread holds its own copy of the shared pointer, so Asking outlives this object if it is
    // destroyed first.
    std::thread([asking = m_asking] {
        // The deadline is taken once, so it covers every statement the check asks.
        auto deadline = std::chrono::steady_clock::now() + current_member_query_time_limit();
        auto run = [&](PostgresCatalogueStatement const& statement,
                       std::vector<std::string> const& parameters) -> Result<std::vector<PostgresCatalogueRow>> {
            // The question is written in the pipes' line form and parsed back, so the warm session
            // receives what a member reader would.
            auto asked = TRY(parse_postgres_catalogue_question_line(postgres_catalogue_question_line(statement, parameters)));
            auto reply = parse_postgres_catalogue_reply_line(answer_on_warm_catalogue_session(asking->target, asked, deadline, nullptr));
            if (!reply || reply->failure)
                return make_error(reply ? *reply->failure : "no catalogue answer");
            asking->sessions.push_back(reply->session);
            return std::move(reply->rows);
        };
        asking->decided.set_value(postgres_member_catalogue_refusal(run, asking->checked));
    }).detach();
}

Result<std::optional<std::string>> WarmVerdict::decided() { return m_verdict.get(); }

Status WarmVerdict::ready(PostgresSessionFacts const& own)
{
    auto refusal = TRY(decided());
    if (refusal)
        return make_error(*refusal);
    // Sessions are read only after the future is ready, so the thread's pushes are complete; with
    // none recorded, the read passes.
    if (!m_asking->sessions.empty()) {
        for (auto const& session : m_asking->sessions) {
            if (!(session == own))
                return make_error("the warm session's role or search path differ from the read's session");
        }
    }
    return Ok {};
}

} // namespace velmora::bench
