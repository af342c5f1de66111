#pragma once

#include "base/json.h"
#include "config/records.h"
#include "desktop/testing/test_app.h"
#include "lib/app_state.h"
#include "runner/member_run.h"
#include "runner/turn/member_turn.h"
#include "support/patience.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

/// A running application state over a fresh temporary folder (data directory, logs and a
/// project folder "project"), with one project "t1" whose only member is "m1" ("Dev").
class TurnFixture {
public:
    TurnFixture();
    ~TurnFixture();
    TurnFixture(TurnFixture const&) = delete;
    TurnFixture& operator=(TurnFixture const&) = delete;

    AppState& state() { return *m_state; }
    desktop::testing::TestApp& app() { return *m_app; }
    std::filesystem::path const& dir() const { return m_dir; }
    std::filesystem::path project_dir() const { return m_dir / "project"; }

    /// The project as the turn will be given it (also stored in the configuration).
    Team& team() { return m_team; }
    Agent& member() { return m_team.agents.front(); }

    /// Writes an executable shell script into the temporary folder; its path.
    std::filesystem::path script(std::string const& name, std::string const& body) const;

    /// A stand-in provider tool: records its arguments (NUL-separated, in "<name>.argv"), its
    /// own command line from /proc, its environment and its standard input in the temporary
    /// folder, then runs `body`.
    std::filesystem::path fake_tool(std::string const& name, std::string const& body) const;

    /// A file the fake tool wrote, as bytes ("" when missing).
    std::string recorded(std::string const& file) const;

    /// Runs one turn of the member with the current configuration copy.
    TurnOutcome run(std::vector<Inbox> const& batch, bool resume = false, std::string const& account = "");

    /// Every entry of the project's log, oldest first.
    std::vector<Json> log() const;
    /// [kind, text] of every entry, oldest first.
    Json log_summary() const;

    /// The page events named `name` so far, their payloads.
    std::vector<Json> page_events(std::string const& name) const;

    /// The member's live record, copied.
    MemberRun member_run();

private:
    std::filesystem::path m_dir;
    std::unique_ptr<desktop::testing::TestApp> m_app;
    std::shared_ptr<AppState> m_state;
    Team m_team;
};

/// An owner message.
Inbox from_owner(std::string text);

/// The source tree the tests were built from.
std::filesystem::path source_dir();

/// The path of a recorded stream in tests/fixtures/streams.
std::filesystem::path stream_fixture(std::string const& name);

} // namespace velmora::testing
