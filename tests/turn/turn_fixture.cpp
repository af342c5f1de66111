/*
 * Gives turn tests a temporary directory, a test app, an AppState whose data, config and logs live
 * inside it, and a one-member team t1/m1. The team is written into the config only by run(), so
 * changes to team() or member() made before run still take effect. The helpers write shell scripts
 * that record their arguments, environment and stdin, read those recordings back, and read the
 * turn's log and page events.
 */
#include "turn_fixture.h"

#include "base/fs.h"
#include "runner/history.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace velmora::testing {

// mkdtemp fills in the XXXXXX in place, which is why pattern.data() is passed. A failure throws
// before any member is set.
TurnFixture::TurnFixture()
{
    auto pattern = (std::filesystem::temp_directory_path() / "velmora-turn-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_dir = pattern;
    std::filesystem::create_directories(project_dir());

    m_app = std::make_unique<desktop::testing::TestApp>(desktop::testing::TestApp::Options {});
    m_state = std::make_shared<AppState>(m_app->app());
    m_state->data_dir = m_dir / "data";
    m_state->config_path = m_dir / "data" / "config.json";
    m_state->logs_dir = m_dir / "data" / "logs";
    // A fixed bridge token lets tests derive the member credential and search recorded output for
    // it.
    m_state->bridge_token = "0f8fad5b-d9cb-469f-a165-70867728950e";
    m_state->exe_path = "/opt/velmora/velmora";
    m_state->path_env = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    m_state->next_event_id = 1;
    *m_state->bridge_port.lock() = 4711;
    std::filesystem::create_directories(m_state->data_dir);

    m_team.id = "t1";
    m_team.name = "Shop";
    m_team.cwd = project_dir().string();
    Agent dev;
    dev.id = "m1";
    dev.name = "Dev";
    dev.role = "writes code";
    m_team.agents.push_back(dev);
    // Here the member is its own boss. The CLI test adds m0 and makes it boss.
    m_team.boss_id = "m1";
}

TurnFixture::~TurnFixture()
{
    // The state is built from the app and is released first. remove_all reports through
    // error_code, so the destructor does not throw.
    m_state.reset();
    m_app.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

std::filesystem::path TurnFixture::script(std::string const& name, std::string const& body) const
{
    auto path = m_dir / name;
    // owner_all replaces the mode, which makes the script executable by its owner only.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

std::filesystem::path TurnFixture::fake_tool(std::string const& name, std::string const& body) const
{
    auto record = (m_dir / name).string();
    // Arguments are recorded NUL-separated into .argv. Because cat reads all of stdin before body
    // runs, body sees an empty stdin.
    return script(name,
        "printf '%s\\0' \"$@\" > '" + record + ".argv'\n"
        "cat /proc/$$/cmdline > '" + record + ".cmdline'\n"
        "env > '" + record + ".env'\n"
        "cat > '" + record + ".stdin'\n"
        + body);
}

std::string TurnFixture::recorded(std::string const& file) const
{
    auto bytes = read_file(m_dir / file);
    // A missing file reads as an empty string, exactly like an empty file.
    return bytes.ok() ? *bytes : std::string();
}

// The team replaces every team in the config. The turn then runs on a copy, taking servers in the
// config's order whenever their id is in the member's mcp list; an id listed twice adds that
// server twice.
TurnOutcome TurnFixture::run(std::vector<Inbox> const& batch, bool resume, std::string const& account)
{
    {
        auto config = m_state->config.lock();
        config->teams = { m_team };
    }
    Config copy = m_state->config.copy();
    Team const& team = copy.teams.front();
    std::vector<McpServer> servers;
    for (auto const& server : copy.mcp_servers) {
        for (auto const& id : team.agents.front().mcp) {
            if (server.id == id)
                servers.push_back(server);
        }
    }
    return run_member_turn(*m_state, team, team.agents.front(), servers, batch, account, resume);
}

std::vector<Json> TurnFixture::log() const
{
    return load_history_tail(m_state->logs_dir, m_team.id, 1'000'000);
}

Json TurnFixture::log_summary() const
{
    Json summary = Json::array();
    for (auto const& entry : log())
        summary.push_back(Json::array({ entry["kind"], entry["text"] }));
    return summary;
}

std::vector<Json> TurnFixture::page_events(std::string const& name) const
{
    std::vector<Json> found;
    for (auto const& message : m_app->events()) {
        if (message.value("event", "") == name)
            found.push_back(message["payload"]);
    }
    return found;
}

// operator[] inserts a default MemberRun under the lock if there was none, and the caller gets a
// copy.
MemberRun TurnFixture::member_run()
{
    auto runs = m_state->member_runs.lock();
    return (*runs)[member_key(m_team.id, member().id)];
}

// Sent from "you" with wake set.
Inbox from_owner(std::string text)
{
    Inbox message;
    message.from = "you";
    message.text = std::move(text);
    message.wake = true;
    return message;
}

std::filesystem::path source_dir()
{
    return VELMORA_TEST_SOURCE_DIR;
}

std::filesystem::path stream_fixture(std::string const& name)
{
    return source_dir() / "tests" / "fixtures" / "streams" / name;
}


} // namespace velmora::testing
