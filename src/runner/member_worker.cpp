/*
 * Schedules and runs member batches. wake_member decides under the locks whether a member may
 * start, moves its whole queue into the in-flight batch, saves pending state and detaches a
 * thread. That thread runs member_worker_loop, then run_batch, then guarded_turn. After the turn,
 * run_batch logs the outcome, clears the member's running state, saves again and calls
 * wake_member, so messages queued meanwhile start the next batch. All of this shares AppState:
 * member_runs, config and usage_limits are each read under their own lock.
 */
#include "runner/member_worker.h"

#include "base/text.h"
#include "lib/app_state.h"
#include "runner/event_log.h"
#include "runner/failover.h"
#include "runner/pending.h"
#include "runner/turn_runner.h"
#include "runner/usage_limits.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>

namespace velmora {

namespace {

Json running_data(bool running)
{
    Json data = Json::object();
    data["running"] = running;
    return data;
}

// A member with no run record counts as not asked to stop.
bool stop_requested(AppState& state, std::string const& key)
{
    auto runs = state.member_runs.lock();
    auto run = runs->find(key);
    return run != runs->end() && run->second.stop_requested;
}

// A turn reports its expected failures as an outcome; an exception is a fault inside it. It
// still ends as a failed turn, so the member goes back to idle instead of staying "running".
TurnOutcome guarded_turn(MemberJob const& job, bool resume)
{
    try {
        return run_turn(*job.state, job.team, job.agent, job.mcp_servers, job.batch, job.account, resume);
    } catch (std::exception const& error) {
        return TurnOutcome { .kind = TurnOutcome::Kind::Failed,
            .message = std::string("เกิดข้อผิดพลาดภายใน: ") + error.what(),
            .resets_at = std::nullopt,
            .produced_output = false };
    }
}

void run_batch(MemberJob& job)
{
    auto& state = *job.state;
    auto const& team = job.team.id;
    auto const& agent = job.agent.id;
    auto key = member_key(team, agent);
    auto provider = std::string(provider_name(job.agent.provider));

    log_team_event(state, team, agent, "status", "running", running_data(true));
    // A session is only continued when one exists and was opened under the account chosen now; a
    // session from another account is never resumed.
    bool resume = !job.agent.session_id.empty() && job.agent.session_account == job.account;
    auto outcome = guarded_turn(job, resume);

    // The fresh retry happens only when the resumed turn failed before producing any output and
    // the owner did not ask it to stop. A failure of the retry itself is not retried.
    if (outcome.kind == TurnOutcome::Kind::Failed && resume && !outcome.produced_output
        && !stop_requested(state, key)) {
        Json data = Json::object();
        data["reason"] = truncate_chars(outcome.message, 400);
        log_team_event(state, team, agent, "info", "ต่อบทสนทนาเดิมไม่ได้ — เริ่มบทสนทนาใหม่พร้อมสรุปงานที่ผ่านมา",
            std::move(data));
        // The first try may have logged a result and taken the batch out of flight; the retry
        // runs it again, and a crash during the retry must replay it.
        {
            auto runs = state.member_runs.lock();
            auto& run = (*runs)[key];
            run.in_flight = job.batch;
            // Restamping with the current next event id means a result the first try logged, which
            // has a smaller id, cannot be taken at the next start as the result of the retry.
            run.in_flight_since = state.next_event_id.load();
        }
        (void)save_pending(state);
        outcome = guarded_turn(job, false);
    }

    // The exit has saved this batch as in flight; leave everything as it is so the next start
    // replays it.
    if (state.shutting_down.load())
        return;

    // Read after the turn: a failure that follows a stop request is logged as info rather than as
    // an error.
    bool stopped = stop_requested(state, key);
    bool switched = false;
    switch (outcome.kind) {
    case TurnOutcome::Kind::Done:
        break;
    case TurnOutcome::Kind::Failed:
        if (stopped)
            log_team_event(state, team, agent, "info", "หยุดตามคำสั่งเจ้าของ");
        else
            log_team_event(state, team, agent, "error", outcome.message);
        break;
    case TurnOutcome::Kind::Limited: {
        {
            // The batch leaves `in_flight` in the same step as it returns to the queue: a
            // snapshot taken in between would otherwise hold it twice and replay it twice.
            auto runs = state.member_runs.lock();
            auto& run = (*runs)[key];
            // Walking the batch backwards with push_front puts it back in its original order,
            // ahead of messages that arrived during the turn. For example, batch [a, b] and queue
            // [c] become [a, b, c], each marked to wake and as resumed.
            for (auto message = job.batch.rbegin(); message != job.batch.rend(); ++message) {
                run.queue.push_front(*message);
                run.queue.front().wake = true;
                run.queue.front().resumed = true;
            }
            run.in_flight.clear();
        }
        // The returned flag says the provider's account was switched; in that case every member of
        // the provider is woken below.
        switched = handle_usage_limit(state, team, agent, provider, job.account, outcome.message, outcome.resets_at);
        break;
    }
    }

    {
        auto runs = state.member_runs.lock();
        auto& run = (*runs)[key];
        // This clears `in_flight` for the Done and Failed outcomes as well, in case the result was
        // never marked answered.
        run.running = false;
        run.pid.reset();
        run.child = ChildRef {};
        run.in_flight.clear();
    }
    (void)save_pending(state);
    log_team_event(state, team, agent, "status", "idle", running_data(false));
    if (switched)
        resume_provider_members(job.state, provider);
    // Wakes the member again. After Limited, this call returns early while the account stays
    // limited, and the requeued batch waits.
    wake_member(job.state, team, agent);
}

} // namespace

void wake_member(std::shared_ptr<AppState> const& state, std::string const& team_id, std::string const& agent_id)
{
    // For a paused project, messages stay queued and nothing starts.
    if (state->paused_teams.lock()->contains(team_id))
        return;

    MemberJob job;
    job.state = state;
    {
        // Team, member and servers are copied while the config lock is held, so later
        // configuration edits do not reach this batch.
        auto config = state->config.lock();
        auto const* team = find_project(*config, team_id);
        if (!team)
            return;
        auto agent = std::find_if(team->agents.begin(), team->agents.end(),
            [&](Agent const& candidate) { return candidate.id == agent_id; });
        if (agent == team->agents.end())
            return;
        job.team = *team;
        job.agent = *agent;
        for (auto const& server : config->mcp_servers) {
            if (std::find(agent->mcp.begin(), agent->mcp.end(), server.id) != agent->mcp.end())
                job.mcp_servers.push_back(server);
        }
        // The account is the provider's active one at this moment, and it stays fixed for the
        // whole batch.
        job.account = agent->provider == Provider::Codex ? config->settings.active_codex
                                                         : config->settings.active_claude;
    }

    // A limited account stops the wake before the queue is touched.
    if (state->usage_limits.lock()->contains(limit_key(provider_name(job.agent.provider), job.account)))
        return;

    auto key = member_key(team_id, agent_id);
    {
        auto runs = state->member_runs.lock();
        auto& run = (*runs)[key];
        // The running flag, checked and set under the same lock, keeps at most one worker per
        // member.
        if (run.running)
            return;
        // A queue holding only non-waking messages waits; those messages ride along with the next
        // batch that does wake.
        if (std::none_of(run.queue.begin(), run.queue.end(), [](Inbox const& message) { return message.wake; }))
            return;
        run.running = true;
        run.stop_requested = false;
        // The batch takes the entire queue, including non-waking messages.
        job.batch.assign(run.queue.begin(), run.queue.end());
        run.queue.clear();
        // The member's hop becomes the largest hop in the batch; for example, messages with hops 1
        // and 3 give 3.
        run.hop = 0;
        for (auto const& message : job.batch)
            run.hop = std::max(run.hop, message.hop);
        run.in_flight = job.batch;
        // Read after the member was seen idle: the previous batch's result already has its id.
        run.in_flight_since = state->next_event_id.load();
    }
    (void)save_pending(*state);

    try {
        // The thread owns the job, whose shared_ptr keeps AppState alive for as long as the thread
        // runs.
        std::thread(member_worker_loop, std::move(job)).detach();
    } catch (std::system_error const&) {
        // No thread could be started: give the batch back so nothing is lost and the next wake
        // tries again.
        {
            auto runs = state->member_runs.lock();
            auto& run = (*runs)[key];
            // Backwards push_front restores the batch in its original order, ahead of anything
            // queued since.
            for (auto message = run.in_flight.rbegin(); message != run.in_flight.rend(); ++message)
                run.queue.push_front(*message);
            run.in_flight.clear();
            run.running = false;
        }
        (void)save_pending(*state);
    }
}

void mark_batch_answered(AppState& state, std::string const& team, std::string const& agent)
{
    // operator[] creates an empty run record when the member has none.
    state.member_runs.lock()->operator[](member_key(team, agent)).in_flight.clear();
    (void)save_pending(state);
}

void member_worker_loop(MemberJob job)
{
    try {
        run_batch(job);
    } catch (std::exception const& error) {
        std::fprintf(stderr, "member worker %s/%s: %s\n", job.team.id.c_str(), job.agent.id.c_str(), error.what());
    }
}

void resume_provider_members(std::shared_ptr<AppState> const& state, std::string const& provider)
{
    // The member list is built under the config lock and then released, because wake_member locks
    // config itself.
    std::vector<std::pair<std::string, std::string>> members;
    {
        auto config = state->config.lock();
        for (auto const& team : config->teams) {
            for (auto const& agent : team.agents) {
                if (provider_name(agent.provider) == provider)
                    members.emplace_back(team.id, agent.id);
            }
        }
    }
    for (auto const& [team, agent] : members)
        wake_member(state, team, agent);
}

MemberStatusSnapshot member_status_snapshot(AppState& state)
{
    MemberStatusSnapshot statuses;
    auto runs = state.member_runs.lock();
    // Copied while member_runs is locked. `queued` counts only waiting messages, not the batch in
    // flight.
    for (auto const& [key, run] : *runs) {
        MemberStatus status;
        status.running = run.running;
        status.queued = run.queue.size();
        status.model = run.model;
        status.usage = run.usage;
        statuses.emplace(key, std::move(status));
    }
    return statuses;
}

} // namespace velmora
