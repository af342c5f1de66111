#pragma once

#include "config/records.h"
#include "runner/member_run.h"
#include "runner/member_status.h"

#include <memory>
#include <string>
#include <vector>

namespace velmora {

struct AppState;

/// Everything one batch's worker thread carries, copied at the wake; later changes of the
/// configuration do not reach a running batch.
struct MemberJob {
    std::shared_ptr<AppState> state;
    Team team;
    Agent agent;
    std::vector<McpServer> mcp_servers; // the member's servers, in configuration order
    std::vector<Inbox> batch;
    std::string account; // the provider's active account at the wake; "" = the machine's own login
};

/// Starts the member's next batch on a thread of its own unless its project is paused, it is
/// not configured, its provider's active account is limited, it already runs, or nothing
/// queued asks to wake it. Never fails.
void wake_member(std::shared_ptr<AppState> const& state, std::string const& team, std::string const& agent);

/// The body of a worker thread: runs one batch (one turn, at most one fresh retry), logs its
/// outcome, marks the member idle, saves `pending.json` and wakes the member again.
void member_worker_loop(MemberJob job);

/// Called as soon as the running turn of the member has logged its result: the batch is done,
/// so it leaves the in-flight record and `pending.json` at once. A crash in the time the tool
/// takes to exit afterwards then does not run the batch a second time; one between the result
/// line and this save is caught at the next start, which finds the result in the log.
void mark_batch_answered(AppState& state, std::string const& team, std::string const& agent);

/// Wakes every member of the provider ("claude" or "codex"), projects and members in
/// configuration order.
void resume_provider_members(std::shared_ptr<AppState> const& state, std::string const& provider);

/// A copy of every member's running state, queue length, model and usage, by member key.
MemberStatusSnapshot member_status_snapshot(AppState& state);

} // namespace velmora
