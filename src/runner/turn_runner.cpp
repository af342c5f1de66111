/*
 * Holds one process-wide replaceable turn function behind a mutex; run_turn copies it under the
 * lock and then runs that copy outside the lock, or run_member_turn when none is set.
 */
#include "runner/turn_runner.h"

#include <mutex>

namespace velmora {

namespace {

std::mutex g_runner_mutex;
TurnRunner g_runner;

} // namespace

void set_turn_runner(TurnRunner runner)
{
    std::lock_guard guard(g_runner_mutex);
    g_runner = std::move(runner);
}

TurnOutcome run_turn(AppState& state, Team const& team, Agent const& member, std::vector<McpServer> const& servers,
    std::vector<Inbox> const& batch, std::string const& account, bool resume)
{
    TurnRunner runner;
    {
        std::lock_guard guard(g_runner_mutex);
        runner = g_runner;
    }
    // An empty std::function tests false, so the real turn runs after start and after
    // set_turn_runner({}).
    if (runner)
        return runner(state, team, member, servers, batch, account, resume);
    return run_member_turn(state, team, member, servers, batch, account, resume);
}

} // namespace velmora
