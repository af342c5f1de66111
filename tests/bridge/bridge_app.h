#pragma once

#include "base/json.h"
#include "base/member_credential_field.h"
#include "lib/app_state.h"
#include "lib/core_app.h"
#include "raw_http.h"
#include "runner/member_credential.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::testing {

/// The real application core with its bridge listening on loopback, and one project "t1" in a
/// folder of its own: alice is the boss, bob a member. A sibling folder "outside" holds a file
/// that no request may reach.
class BridgeApp {
public:
    BridgeApp()
    {
        std::filesystem::create_directories(project());
        std::filesystem::create_directories(outside());
        m_core.write(outside() / "secret.txt", "secret");
        Json alice { { "id", "alice" }, { "name", "Alice" }, { "role", "หัวหน้า" } };
        Json bob { { "id", "bob" }, { "name", "Bob" }, { "role", "ช่าง" } };
        Json team { { "id", "t1" }, { "name", "ทีมหนึ่ง" }, { "cwd", project().string() }, { "boss_id", "alice" },
            { "run_cmd", "make run" }, { "preview_url", "http://localhost:3000" }, { "agents", { alice, bob } } };
        m_config = Json { { "teams", { team } } };
    }

    /// Whether members' turns may run once started.
    enum class Turns { Held, Run };

    /// The configuration the application starts with; change it before `start`.
    Json& config() { return m_config; }

    /// Starts the application; files of the project may be written before or after. With
    /// held turns, messages stay queued where a test can see them.
    void start(Turns turns = Turns::Held)
    {
        m_core.write(m_core.data_dir() / "config.json", m_config.dump());
        m_core.start();
        if (turns == Turns::Held)
            state()->paused_teams.lock()->insert("t1");
    }

    /// Starts the application with an empty SQLite file "app" of the project that members may
    /// read.
    void start_with_shared_sqlite()
    {
        m_config["teams"][0]["dbs"] = Json::array({ Json {
            { "id", "app" }, { "name", "app" }, { "kind", "sqlite" }, { "path", "app.db" }, { "ai", "read" } } });
        start();
        // An empty file is an empty SQLite database.
        std::ofstream(project() / "app.db").flush();
    }

    std::filesystem::path project() const { return m_core.data_dir().parent_path() / "project"; }
    std::filesystem::path outside() const { return m_core.data_dir().parent_path() / "outside"; }
    std::shared_ptr<AppState> state() { return m_core.state(); }
    CoreApp& core() { return m_core; }
    uint16_t port() { return *state()->bridge_port.lock(); }

    std::string credential(std::string const& team, std::string const& agent)
    {
        return current_member_credential(*state()->config.lock(), state()->bridge_token, team, agent);
    }

    /// The header field, with its line's end, by which the member proves in the head who it
    /// is, as the crew server sends it.
    std::string credential_field(std::string const& team, std::string const& agent)
    {
        return std::string(member_credential_field) + ": "
            + write_member_credential_field({ team, agent, credential(team, agent) }) + "\r\n";
    }

    /// A member request carrying the member's own credential and `fields`.
    RawReply post(std::string const& target, std::string const& team, std::string const& agent, Json fields = Json::object())
    {
        fields["token"] = credential(team, agent);
        fields["team"] = team;
        fields["agent"] = agent;
        return raw_exchange(port(), member_request("POST", target, fields.dump()));
    }

private:
    CoreApp m_core;
    Json m_config;
};

/// The team's event log as the application has written it so far: whole lines only, since a
/// line still being appended has no end yet and is read on the next look.
inline std::vector<Json> team_log_lines(AppState& state, std::string const& team)
{
    std::ostringstream buffer;
    buffer << std::ifstream(state.logs_dir / (team + ".jsonl")).rdbuf();
    std::string const text = buffer.str();
    std::vector<Json> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(Json::parse(text.substr(start, end - start)));
    return lines;
}

} // namespace velmora::testing
