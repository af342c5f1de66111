#pragma once

#include "config/views.h"
#include "lib/core_app.h"
#include "db/server_conn.h"
#include "db/test_servers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

/// The real application core with one project "p1" holding the given connections (passwords in
/// the test copy's secrets.json), driven through the page command dispatcher as the data view
/// drives it. The project folder is a fresh temporary folder, the base of relative SQLite paths.
class OwnerApp {
public:
    explicit OwnerApp(std::vector<DbConn> conns, std::vector<std::pair<std::string, std::string>> passwords = {})
    {
        Team team;
        team.id = "p1";
        team.name = "Project";
        team.cwd = m_folder.path().string();
        team.dbs = std::move(conns);
        Config config;
        config.teams.push_back(std::move(team));
        m_core.write(m_core.data_dir() / "config.json", config_to_json(config).dump());
        Json secrets = Json::object();
        for (auto const& [conn, password] : passwords)
            secrets[conn] = password;
        m_core.write(m_core.data_dir() / "secrets.json", secrets.dump());
        m_core.start();
    }

    std::filesystem::path const& folder() const { return m_folder.path(); }
    CoreApp& core() { return m_core; }

    /// A command of the project "p1" on the connection `conn`, with further arguments.
    desktop::testing::TestApp::Answer call(std::string_view command, std::string const& conn, Json args = Json::object())
    {
        Json full = Json::object();
        full["team"] = "p1";
        full["conn"] = conn;
        for (auto& [key, value] : args.items())
            full[key] = value;
        return m_core.invoke(command, std::move(full));
    }

    /// `call` that must succeed; its value.
    Json ok(std::string_view command, std::string const& conn, Json args = Json::object())
    {
        auto answer = call(command, conn, std::move(args));
        EXPECT_TRUE(answer.ok) << command << ": " << answer.error;
        return answer.value;
    }

    /// `call` that must fail; its text.
    std::string fails(std::string_view command, std::string const& conn, Json args = Json::object())
    {
        auto answer = call(command, conn, std::move(args));
        EXPECT_FALSE(answer.ok) << command << " answered " << answer.value.dump();
        return answer.error;
    }

    /// `db_exec` that must succeed.
    Json exec(std::string const& conn, std::string const& text) { return ok("db_exec", conn, { { "text", text } }); }

private:
    ScratchDir m_folder;
    CoreApp m_core;
};

/// The arguments of `db_table`.
inline Json table_args(std::string table, uint64_t offset = 0, uint64_t limit = 100, std::string order = "",
    bool desc = false, std::string filter = "")
{
    return { { "table", std::move(table) }, { "offset", offset }, { "limit", limit }, { "order", std::move(order) },
        { "desc", desc }, { "filter", std::move(filter) } };
}

} // namespace velmora::testing
