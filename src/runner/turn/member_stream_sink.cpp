#include "runner/turn/member_stream_sink.h"

#include "lib/app_state.h"
#include "runner/event_log.h"
#include "runner/turn/delta_event.h"
#include "runner/turn/member_session.h"
#include "config/views.h"
#include "runner/usage_limits.h"

namespace velmora {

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
