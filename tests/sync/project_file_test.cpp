/*
 * Tests sync_project_files and project_json_value, which describe a team in .velmora/project.json
 * inside the team's working folder. The fixture makes a temporary directory holding a project
 * folder, plus an AppState built on a TestApp. team_in builds a team whose boss carries
 * machine-only values (a session id and a private working folder) next to a helper. configure
 * installs teams and three MCP servers under the config lock. The tests pin the exact text, when
 * the boss is null, rewriting only on change, which folders are skipped, and which servers appear
 * without their secrets.
 */
#include "sync/project_file.h"

#include "base/fs.h"
#include "desktop/testing/test_app.h"
#include "lib/app_state.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velmora {
namespace {

class ProjectFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/velmora-project-XXXXXX";
        m_dir = mkdtemp(pattern);
        m_project = m_dir / "project";
        std::filesystem::create_directory(m_project);
        // The state is built from the TestApp's app; m_app is declared before m_state, so it is
        // destroyed after it.
        m_state = std::make_unique<AppState>(m_app.app());
    }
    void TearDown() override
    {
        // The state is dropped before its temporary directory is removed.
        m_state.reset();
        std::filesystem::remove_all(m_dir);
    }

    Team team_in(std::filesystem::path const& folder) const
    {
        Team team;
        team.id = "t1";
        team.name = "ร้านกาแฟ";
        team.cwd = folder.string();
        team.boss_id = "b";
        Agent boss = agent_default();
        boss.id = "b";
        boss.name = "หัวหน้า";
        // "gone" names no configured server: the file lists the boss's servers as "web", "files",
        // following this order and dropping the unknown id.
        boss.mcp = { "gone", "m2", "m1" };
        // The session id and the working folder must never reach the file.
        boss.session_id = "secret-session";
        boss.cwd = "/private/worktree";
        Agent helper = agent_default();
        helper.id = "h";
        helper.name = "ผู้ช่วย";
        helper.provider = Provider::Codex;
        helper.allowed_tools = { "Bash(git status)" };
        team.agents = { boss, helper };
        // In aggregate order these appear in the output as id, name, kind, path, host, port, user,
        // database, tls and ai.
        team.dbs.push_back(DbConn { "d1", "main", "sqlite", "app.db", "", 0, "", "", false, "read" });
        return team;
    }

    void configure(std::vector<Team> teams)
    {
        // The teams and servers are replaced while the config lock is held.
        auto config = m_state->config.lock();
        config->teams = std::move(teams);
        // m1's environment reaches the file only as its sorted keys (API_KEY, TOKEN), never its
        // values; m3 is used by no agent of this team.
        config->mcp_servers = {
            McpServer { "m1", "files", "npx", { "-y", "fs" }, { { "TOKEN", "s3cret" }, { "API_KEY", "k3y" } }, "" },
            McpServer { "m2", "web", "", {}, {}, "http://127.0.0.1:9/mcp" },
            McpServer { "m3", "unused", "x", {}, {}, "" },
        };
    }

    static int64_t mtime_ns(std::filesystem::path const& path)
    {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        // Nanoseconds from st_mtim, so even a change within one second shows.
        return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    }

    std::filesystem::path m_dir;
    std::filesystem::path m_project;
    desktop::testing::TestApp m_app { {} };
    std::unique_ptr<AppState> m_state;
};

TEST_F(ProjectFile, DescribesTheProjectWithoutMachineSecrets)
{
    configure({ team_in(m_project) });
    sync_project_files(m_state->config);
    auto text = read_file(m_project / ".velmora" / "project.json").value();
    // The exact text: two-space indentation, Thai kept as UTF-8, a trailing newline, and "boss" as
    // the boss's name rather than its id. mcp_servers follow the configuration's order (m1, then
    // m2), while each agent's mcp list follows that agent's own order.
    EXPECT_EQ(text,
        R"json({
  "velmora": 1,
  "id": "t1",
  "name": "ร้านกาแฟ",
  "boss": "หัวหน้า",
  "cc_mode": "passive",
  "max_hops": 12,
  "rules": "",
  "brief": "",
  "run_cmd": "",
  "preview_url": "",
  "agents": [
    {
      "id": "b",
      "name": "หัวหน้า",
      "role": "",
      "provider": "claude",
      "model": "",
      "effort": "",
      "permission": "",
      "color": "#7c8cff",
      "allowed_tools": [],
      "mcp": [
        "web",
        "files"
      ]
    },
    {
      "id": "h",
      "name": "ผู้ช่วย",
      "role": "",
      "provider": "codex",
      "model": "",
      "effort": "",
      "permission": "",
      "color": "#7c8cff",
      "allowed_tools": [
        "Bash(git status)"
      ],
      "mcp": []
    }
  ],
  "mcp_servers": [
    {
      "name": "files",
      "command": "npx",
      "args": [
        "-y",
        "fs"
      ],
      "url": "",
      "env_keys": [
        "API_KEY",
        "TOKEN"
      ]
    },
    {
      "name": "web",
      "command": "",
      "args": [],
      "url": "http://127.0.0.1:9/mcp",
      "env_keys": []
    }
  ],
  "databases": [
    {
      "id": "d1",
      "name": "main",
      "kind": "sqlite",
      "path": "app.db",
      "host": "",
      "port": 0,
      "user": "",
      "database": "",
      "tls": false,
      "ai": "read"
    }
  ]
}
)json");
}

TEST_F(ProjectFile, BossIsNullWhenNoMemberHasTheBossId)
{
    Team team = team_in(m_project);
    // A boss_id that matches an agent gives that agent's name.
    EXPECT_EQ(project_json_value(team, {})["boss"], "หัวหน้า");
    team.boss_id = "nobody";
    // An id that matches no member gives null rather than the raw id.
    EXPECT_TRUE(project_json_value(team, {})["boss"].is_null());
    team.agents.clear();
    team.boss_id.clear();
    // No agents and an empty id also give null.
    EXPECT_TRUE(project_json_value(team, {})["boss"].is_null());
}

TEST_F(ProjectFile, RewritesOnlyWhenTheTextChanges)
{
    configure({ team_in(m_project) });
    sync_project_files(m_state->config);
    auto file = m_project / ".velmora" / "project.json";
    auto first = mtime_ns(file);
    // Past any file-system timestamp granularity, so a rewrite would show.
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::hours(1));
    auto backdated = mtime_ns(file);
    // Makes sure the backdating took effect, otherwise the checks below would prove nothing.
    ASSERT_NE(first, backdated);

    // Nothing changed, so the file is not written and its time stays backdated.
    sync_project_files(m_state->config);
    EXPECT_EQ(mtime_ns(file), backdated);

    m_state->config.lock()->teams[0].agents[0].session_id = "another session"; // not in the file
    sync_project_files(m_state->config);
    EXPECT_EQ(mtime_ns(file), backdated);

    m_state->config.lock()->teams[0].agents[0].name = "หัวหน้าใหม่";
    sync_project_files(m_state->config);
    // A renamed boss changes the text, so the file is written again.
    EXPECT_NE(mtime_ns(file), backdated);
    EXPECT_EQ(Json::parse(read_file(file).value())["boss"], "หัวหน้าใหม่");
}

TEST_F(ProjectFile, SkipsFoldersItMustNotWriteAndWritesThroughAFolderLink)
{
    auto outside = m_dir / "outside";
    std::filesystem::create_directory(outside);
    auto linked_velmora = m_dir / "cloned";
    std::filesystem::create_directory(linked_velmora);
    std::filesystem::create_directory_symlink(outside, linked_velmora / ".velmora");
    auto linked_file = m_dir / "cloned2";
    std::filesystem::create_directories(linked_file / ".velmora");
    ASSERT_TRUE(write_file_atomic(outside / "victim", "keep", 0600).ok());
    std::filesystem::create_symlink(outside / "victim", linked_file / ".velmora" / "project.json");
    auto not_a_folder = m_dir / "plain-file";
    ASSERT_TRUE(write_file_atomic(not_a_folder, "x", 0600).ok());
    auto folder_link = m_dir / "link-to-project";
    std::filesystem::create_directory_symlink(m_project, folder_link);

    std::vector<Team> teams;
    // Seven working folders: a .velmora that is a link leading outside, a project.json that is a
    // link, a plain file, a missing path, whitespace, an empty string, and a link to the project
    // folder.
    for (auto const& cwd : { linked_velmora.string(), linked_file.string(), not_a_folder.string(),
             (m_dir / "missing").string(), std::string(" \t"), std::string(), folder_link.string() }) {
        Team team = team_in(cwd);
        // Ids follow list position, so id-6 is the team whose folder is the link.
        team.id = "id-" + std::to_string(teams.size());
        teams.push_back(team);
    }
    configure(teams);
    sync_project_files(m_state->config);

    // outside still holds only victim, so nothing was written through the linked .velmora.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(read_file(outside / "victim").value(), "keep");
    // The link itself was neither replaced nor followed, as victim's unchanged text shows.
    EXPECT_TRUE(std::filesystem::is_symlink(linked_file / ".velmora" / "project.json"));
    // A missing folder is not created.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "missing"));
    // Only the folder link is written through, into the real project folder.
    EXPECT_EQ(Json::parse(read_file(m_project / ".velmora" / "project.json").value())["id"], "id-6");
}

TEST_F(ProjectFile, ServersFollowTheConfigurationAndSecretsNeverAppear)
{
    Team first = team_in(m_project);
    Team second = team_in(m_dir);
    second.id = "t2";
    second.agents[0].mcp = { "m3" };
    second.agents[1].mcp = {};
    std::vector<McpServer> servers { McpServer { "m1", "files", "", {}, { { "TOKEN", "s3cret" } }, "" },
        McpServer { "m2", "web", "", {}, {}, "" }, McpServer { "m3", "unused", "", {}, {}, "" } };
    // Only servers named by the team's own agents appear: the first team gets files and web, and
    // the second only unused.
    auto one = project_json_value(first, servers);
    auto two = project_json_value(second, servers);
    ASSERT_EQ(one["mcp_servers"].size(), 2u);
    EXPECT_EQ(one["mcp_servers"][0]["name"], "files");
    EXPECT_EQ(one["mcp_servers"][1]["name"], "web");
    ASSERT_EQ(two["mcp_servers"].size(), 1u);
    EXPECT_EQ(two["mcp_servers"][0]["name"], "unused");
    // Checks both teams' text for the env value, the session id, the private working folder and
    // any "cwd" key.
    for (auto const& text : { one.dump(), two.dump() }) {
        EXPECT_EQ(text.find("s3cret"), std::string::npos);
        EXPECT_EQ(text.find("secret-session"), std::string::npos);
        EXPECT_EQ(text.find("/private/worktree"), std::string::npos);
        EXPECT_EQ(text.find("\"cwd\""), std::string::npos);
    }
}

} // namespace
} // namespace velmora
