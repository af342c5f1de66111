#include "runner/turn/member_stream_sink.h"

#include "lib/app_state.h"
#include "runner/event_log.h"
#include "runner/history.h"
#include "runner/turn/delta_event.h"
#include "runner/turn/member_session.h"
#include "config/views.h"
#include "runner/usage_limits.h"

namespace velmora {
namespace {

// Entries of the log searched for a session's earlier turns after a restart; the same reach as
// the context carried into a fresh session.
constexpr size_t session_history_entries = 4000;

// What the member's current session has cost in its earlier turns, from the log: the turn costs
// logged since the member's last turn that started a session (its "prompt" without "resume").
// The log holds each turn's share, so their sum is the session's total at its last report.
double logged_session_cost(AppState& state, std::string const& team, std::string const& member)
{
    auto entries = load_history_tail(state.logs_dir, team, session_history_entries);
    double total = 0;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (!entry->is_object() || entry->value("agent", "") != member)
            continue;
        auto kind = entry->value("kind", "");
        auto const& data = (*entry)["data"];
        if (kind == "prompt" && data.is_object() && data.value("resume", false) == false)
            break;
        if (kind == "usage" && data.is_object() && data.contains("turn") && data["turn"].is_object()) {
            auto const& cost = data["turn"]["cost"];
            if (cost.is_number())
                total += cost.get<double>();
        }
    }
    return total;
}

} // namespace

MemberStreamSink::MemberStreamSink(AppState& state, std::string team, std::string member, std::string account)
    : m_state(state)
    , m_team(std::move(team))
    , m_member(std::move(member))
    , m_key(member_key(m_team, m_member))
    , m_account(std::move(account))
{
}

void MemberStreamSink::log(std::string_view kind, std::string text, Json data)
{
    log_team_event(m_state, m_team, m_member, kind, std::move(text), std::move(data));
}

void MemberStreamSink::delta(std::string_view kind, std::string const& text)
{
    emit_delta(m_state, m_team, m_member, kind, text);
}

void MemberStreamSink::save_session(std::string const& session_id)
{
    update_member_session(m_state, m_team, m_member, session_id, m_account);
}

void MemberStreamSink::set_model(std::string const& model)
{
    auto runs = m_state.member_runs.lock();
    (*runs)[m_key].model = model;
}

void MemberStreamSink::count_tool_call()
{
    auto runs = m_state.member_runs.lock();
    (*runs)[m_key].usage.tool_calls += 1;
}

std::vector<Json> MemberStreamSink::edit_tasks(std::function<void(std::vector<Json>&)> const& edit)
{
    auto runs = m_state.member_runs.lock();
    auto& tasks = (*runs)[m_key].tasks;
    edit(tasks);
    return tasks;
}

double MemberStreamSink::new_session_cost(std::string const& session_id, double session_total)
{
    if (session_id.empty())
        return session_total;
    std::optional<SessionCost> known;
    {
        auto runs = m_state.member_runs.lock();
        known = (*runs)[m_key].session_cost;
    }
    // After a start the first report of a resumed session finds its earlier turns in the log.
    double previous = 0;
    if (known && known->session_id == session_id)
        previous = known->total;
    else if (!known)
        previous = logged_session_cost(m_state, m_team, m_member);
    {
        auto runs = m_state.member_runs.lock();
        (*runs)[m_key].session_cost = SessionCost { session_id, session_total };
    }
    return session_total >= previous ? session_total - previous : session_total;
}

Json MemberStreamSink::add_usage(UsageReport const& usage)
{
    TurnStats totals;
    {
        auto runs = m_state.member_runs.lock();
        auto& stats = (*runs)[m_key].usage;
        if (usage.cost_usd)
            stats.cost_usd += *usage.cost_usd;
        stats.input_tokens += usage.input_tokens;
        stats.output_tokens += usage.output_tokens;
        stats.turns += 1;
        totals = stats;
    }
    return usage_to_json(totals);
}

bool MemberStreamSink::looks_rate_limited(std::string_view text) const
{
    return velmora::looks_rate_limited(text);
}

} // namespace velmora
