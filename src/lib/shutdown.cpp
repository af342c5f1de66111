#include "lib/shutdown.h"

#include "db/exit_cancel.h"
#include "lib/app_state.h"
#include "project/project_runs.h"
#include "runner/pending.h"
#include "terminal/terminals.h"

#include <csignal>
#include <string>
#include <vector>

namespace velmora {
namespace {

std::vector<ChildRef> mark_running_members(AppState& state)
{
    std::vector<ChildRef> running;
    auto runs = state.member_runs.lock();
    for (auto& [key, run] : *runs) {
        if (!run.running)
            continue;
        run.stop_requested = true;
        running.push_back(run.child);
    }
    return running;
}

template<typename Table>
std::vector<std::string> table_keys(Guarded<Table>& table)
{
    std::vector<std::string> keys;
    auto locked = table.lock();
    keys.reserve(locked->size());
    for (auto const& [key, value] : *locked)
        keys.push_back(key);
    return keys;
}

} // namespace

void shutdown_on_exit(desktop::App& app, desktop::RunEvent event)
{
    if (event != desktop::RunEvent::Exit)
        return;
    auto state = app.try_state<AppState>();
    if (!state)
        return;

    // The owner's queued messages first: this is the last pending.json of the run.
    (void)save_pending(*state);
    // From here on workers whose turn ends leave their records alone, so the batches just
    // saved are replayed at the next start.
    state->shutting_down.store(true, std::memory_order_release);

    // Each stop goes through the handle of whoever owns the process, never through a bare
    // process id that may already belong to someone else; a member whose tool has not started
    // yet, or has already been reaped, refuses the signal. No lock is held while stopping.
    for (auto const& member : mark_running_members(*state))
        (void)member.signal_group(SIGTERM); // with the MCP servers and commands it started
    for (auto const& team : table_keys(state->project_runs))
        stop_project_run(*state, team);
    for (auto const& id : table_keys(state->terminal_sessions))
        close_terminal(*state, id);
    // Last, as it may wait a few seconds for servers to take the cancel requests.
    cancel_database_work_at_exit();
}

} // namespace velmora
