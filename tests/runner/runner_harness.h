#pragma once

#include "base/json.h"
#include "config/records.h"
#include "desktop/testing/test_app.h"
#include "lib/app_state.h"
#include "runner/turn_runner.h"
#include "support/patience.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::testing {

/// A fresh data directory in /tmp (or in `parent`), removed again at the end.
class TempDir {
public:
    explicit TempDir(std::filesystem::path const& parent = "/tmp");
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

/// One call of the scripted turn, as the worker made it.
struct TurnCall {
    std::string team;
    std::string agent;
    std::vector<Inbox> batch;
    std::string account;
    bool resume { false };
};

/// The member turn for tests: records every call and answers with the next scripted outcome
/// (Done when none is left). While held, turns block until released, so a test can act while a
/// member runs.
class ScriptedTurns {
public:
    ScriptedTurns();
    ~ScriptedTurns(); // restores the real turn

    void push(TurnOutcome outcome);
    void hold();
    void release();
    /// Waits until at least `count` turns have started.
    bool wait_calls(size_t count, std::chrono::milliseconds timeout = patience);
    std::vector<TurnCall> calls();

private:
    TurnOutcome run(Team const&, Agent const&, std::vector<Inbox> const&, std::string const&, bool);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<TurnCall> m_calls;
    std::deque<TurnOutcome> m_outcomes;
    bool m_held { false };
};

/// An application state on the headless back end over a temporary data directory, with the
/// given configuration.
class RunnerHarness {
public:
    explicit RunnerHarness(Config config = {});
    ~RunnerHarness(); // waits for running members first

    std::shared_ptr<AppState> const& state() { return m_state; }
    std::filesystem::path const& data_dir() const { return m_dir.path(); }
    desktop::testing::TestApp& app() { return *m_app; }

    /// Every entry of the project's log, oldest first.
    std::vector<Json> log(std::string const& team) const;
    /// The entries of one kind, oldest first.
    std::vector<Json> log(std::string const& team, std::string const& kind) const;

    /// Polls `done` until it holds or the time-out passes.
    static bool wait_until(std::function<bool()> done, std::chrono::milliseconds timeout = patience);
    /// Waits until no member runs.
    bool wait_idle(std::chrono::milliseconds timeout = patience);

private:
    TempDir m_dir;
    std::unique_ptr<desktop::testing::TestApp> m_app;
    std::shared_ptr<AppState> m_state;
};

/// An application state of `app` whose files live in `data_dir` (config.json, logs), with event
/// ids that start from the clock, as in the program.
std::shared_ptr<AppState> state_in(desktop::testing::TestApp& app, std::filesystem::path const& data_dir);

/// A member with the given id and name (everything else at its default).
Agent member(std::string id, std::string name, Provider provider = Provider::Claude);

/// The queue of a member as (from, text, hop, wake, resumed) records.
std::vector<Inbox> queue_of(AppState& state, std::string const& team, std::string const& agent);

} // namespace velmora::testing
