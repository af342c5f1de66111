#include "runner_harness.h"

#include "base/clock.h"
#include "runner/history.h"

#include <stdexcept>
#include <stdlib.h>
#include <thread>

namespace velmora::testing {

TempDir::TempDir(std::filesystem::path const& parent)
{
    // mkdtemp rewrites the trailing six X characters in place, so the string's buffer must be
    // writable; on success it holds the name of the created directory.
    auto pattern = (parent / "velmora-runner-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps remove_all from throwing inside a destructor, and a failed
    // removal is ignored.
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

ScriptedTurns::ScriptedTurns()
{
    // The lambda captures this, so the object must outlive every worker that may still call the
    // turn.
    set_turn_runner([this](AppState&, Team const& team, Agent const& agent, std::vector<McpServer> const&,
                        std::vector<Inbox> const& batch, std::string const& account, bool resume) {
        return run(team, agent, batch, account, resume);
    });
}

ScriptedTurns::~ScriptedTurns()
{
    // Releasing before uninstalling lets turns blocked in run return instead of waiting on
    // m_changed forever.
    release();
    set_turn_runner({});
}

void ScriptedTurns::push(TurnOutcome outcome)
{
    std::lock_guard guard(m_mutex);
    m_outcomes.push_back(std::move(outcome));
}

void ScriptedTurns::hold()
{
    std::lock_guard guard(m_mutex);
    m_held = true;
}

void ScriptedTurns::release()
{
    {
        std::lock_guard guard(m_mutex);
        m_held = false;
    }
    // The notify comes after the lock is dropped, and blocked run calls recheck m_held under the
    // mutex.
    m_changed.notify_all();
}

bool ScriptedTurns::wait_calls(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // Returns false when the timeout passes with fewer than count calls; run notifies on each new
    // call, so the predicate is rechecked as calls arrive.
    return m_changed.wait_for(lock, timeout, [&] { return m_calls.size() >= count; });
}

std::vector<TurnCall> ScriptedTurns::calls()
{
    std::lock_guard guard(m_mutex);
    return m_calls;
}

TurnOutcome ScriptedTurns::run(Team const& team, Agent const& agent, std::vector<Inbox> const& batch,
    std::string const& account, bool resume)
{
    std::unique_lock lock(m_mutex);
    // The call is recorded before the hold check, so wait_calls counts a held turn as started.
    m_calls.push_back({ team.id, agent.id, batch, account, resume });
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return !m_held; });
    // An empty script yields a default TurnOutcome, which the header describes as Done.
    if (m_outcomes.empty())
        return {};
    auto outcome = m_outcomes.front();
    m_outcomes.pop_front();
    return outcome;
}

RunnerHarness::RunnerHarness(Config config)
{
    m_app = std::make_unique<desktop::testing::TestApp>(desktop::testing::TestApp::Options {});
    m_state = state_in(*m_app, m_dir.path());
    m_state->path_env = "/usr/local/bin:/usr/bin:/bin";
    // A fixed start of 1000 replaces the clock-based id set by state_in, so event ids in tests are
    // predictable.
    m_state->next_event_id = 1000;
    *m_state->config.lock() = std::move(config);
}

RunnerHarness::~RunnerHarness()
{
    wait_idle();
}

std::vector<Json> RunnerHarness::log(std::string const& team) const
{
    // The limit of a million trailing entries in effect reads the whole log.
    return load_history_tail(m_state->logs_dir, team, 1'000'000);
}

std::vector<Json> RunnerHarness::log(std::string const& team, std::string const& kind) const
{
    std::vector<Json> entries;
    for (auto& entry : log(team)) {
        // The log vector is a temporary, so moving matching entries out of it is harmless.
        if (entry["kind"] == kind)
            entries.push_back(std::move(entry));
    }
    return entries;
}

bool RunnerHarness::wait_until(std::function<bool()> done, std::chrono::milliseconds timeout)
{
    // Short polls: the kill loops kill a member at the moment this sees what they wait for.
    return eventually(done, timeout, std::chrono::milliseconds(2));
}

bool RunnerHarness::wait_idle(std::chrono::milliseconds timeout)
{
    // A worker marks its member idle and then still logs, saves and wakes; the harness counts
    // the workers that are alive through the state's owners.
    return wait_until(
        [&] {
            auto runs = m_state->member_runs.lock();
            for (auto const& [key, run] : *runs) {
                if (run.running)
                    return false;
            }
            // A count of 1 means only the harness still holds the state, so every worker that
            // copied the shared pointer has returned.
            return m_state.use_count() == 1;
        },
        timeout);
}

std::shared_ptr<AppState> state_in(desktop::testing::TestApp& app, std::filesystem::path const& data_dir)
{
    auto state = std::make_shared<AppState>(app.app());
    state->data_dir = data_dir;
    state->config_path = data_dir / "config.json";
    state->logs_dir = data_dir / "logs";
    // Example: at epoch millisecond 1,700,000,000,000 the first event id is 1,700,000,000,000,000.
    state->next_event_id = now_epoch_ms() * 1000;
    return state;
}

Agent member(std::string id, std::string name, Provider provider)
{
    Agent agent;
    agent.id = std::move(id);
    agent.name = std::move(name);
    agent.provider = provider;
    return agent;
}

std::vector<Inbox> queue_of(AppState& state, std::string const& team, std::string const& agent)
{
    auto runs = state.member_runs.lock();
    // A member without a run record yields an empty list; otherwise the queue is copied while the
    // lock is held.
    auto run = runs->find(member_key(team, agent));
    if (run == runs->end())
        return {};
    return { run->second.queue.begin(), run->second.queue.end() };
}

} // namespace velmora::testing
