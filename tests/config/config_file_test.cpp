#include "config/config_file.h"

#include "base/fs.h"
#include "config/record_reader.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {
namespace {

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/velmora-config-XXXXXX";
        m_dir = mkdtemp(pattern);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_dir);
        if (!m_memory_dir.empty())
            std::filesystem::remove_all(m_memory_dir);
    }

    static mode_t mode_of(std::filesystem::path const& path)
    {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 0777;
    }

    std::filesystem::path m_dir;
    std::filesystem::path m_memory_dir;
};

Config small_config()
{
    Config config;
    Team team;
    team.id = "t1";
    team.name = "ทีมไทย";
    team.cwd = "/p";
    team.rules = "บรรทัด 1\nบรรทัด \"2\" a/b \\ \x1f\x7f";
    Agent agent = agent_default();
    agent.id = "a1";
    agent.name = "นก";
    agent.mcp = { "m1" };
    team.agents.push_back(agent);
    config.teams.push_back(team);
    McpServer server;
    server.id = "m1";
    server.name = "files";
    server.command = "npx";
    server.env = { { "B", "2" }, { "A", "1" } };
    config.mcp_servers.push_back(server);
    config.settings.claude_path = "/bin/claude";
    config.settings.codex_path = "codex";
    return config;
}

// The exact bytes of config.json: key order, two-blank indentation, "[]"/"{}" on the key's line,
// UTF-8 unescaped, only quote, backslash and control characters escaped, no final newline.
constexpr char const* golden = R"({
  "teams": [
    {
      "id": "t1",
      "name": "ทีมไทย",
      "cwd": "/p",
      "boss_id": "",
      "cc_mode": "passive",
      "max_hops": 12,
      "rules": "บรรทัด 1\nบรรทัด \"2\" a/b \\ \u001f)"
                               "\x7f"
                               R"(",
      "run_cmd": "",
      "preview_url": "",
      "brief": "",
      "dbs": [],
      "agents": [
        {
          "id": "a1",
          "name": "นก",
          "role": "",
          "provider": "claude",
          "model": "",
          "effort": "",
          "cwd": "",
          "permission": "",
          "color": "#7c8cff",
          "mcp": [
            "m1"
          ],
          "session_id": "",
          "session_account": "",
          "allowed_tools": [],
          "fresh_since": 0,
          "isolated": false
        }
      ]
    }
  ],
  "mcp_servers": [
    {
      "id": "m1",
      "name": "files",
      "command": "npx",
      "args": [],
      "env": {
        "A": "1",
        "B": "2"
      },
      "url": ""
    }
  ],
  "settings": {
    "claude_path": "/bin/claude",
    "codex_path": "codex",
    "accounts": [],
    "active_claude": "",
    "active_codex": "",
    "auto_failover": true,
    "ask_permission": true
  }
})";

TEST_F(ConfigFile, WritesTheExactPrettyTextPrivatelyIntoAFreshDataFolder)
{
    auto data = m_dir / "data" / "velmora";
    auto path = data / "config.json";
    ASSERT_TRUE(write_config_file(path, small_config()).ok());
    EXPECT_EQ(read_file(path).value(), golden);
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(m_dir / "data"), 0700u);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_FALSE(std::filesystem::exists(data / "config.json.tmp"));
}

TEST_F(ConfigFile, OverwritesALeftoverTemporaryFile)
{
    auto path = m_dir / "config.json";
    ASSERT_TRUE(write_file_atomic(m_dir / "config.json.tmp", std::string(100000, 'x'), 0644, m_dir / "scratch").ok());
    ASSERT_TRUE(write_config_file(path, small_config()).ok());
    EXPECT_EQ(read_file(path).value(), golden);
    EXPECT_EQ(mode_of(path), 0600u);
}

TEST_F(ConfigFile, AFailedSaveNamesTheErrorAndKeepsNothingHalfWritten)
{
    auto blocker = m_dir / "file";
    ASSERT_TRUE(write_file_atomic(blocker, "not a folder", 0600).ok());
    auto saved = write_config_file(blocker / "config.json", small_config());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message, "Not a directory");
    EXPECT_EQ(read_file(blocker).value(), "not a folder");
}

// Each version differs in size as well as content, so a torn write could not pass for another.
Config numbered_config(uint64_t number)
{
    Config config = small_config();
    config.teams[0].id = std::to_string(number);
    for (uint64_t i = 0; i < 20; ++i) {
        Agent agent = agent_default();
        agent.id = "a" + std::to_string(i);
        agent.role = std::string(3000 + number % 1009, 'r') + "บทบาท";
        config.teams[0].agents.push_back(agent);
    }
    return config;
}

// A child saves numbered versions in a loop and reports each finished save on a pipe. Once it
// has saved, it is killed at a random moment of a later save: while it builds the text, writes
// the temporary file, flushes it or renames it.
TEST_F(ConfigFile, AProcessKilledAtAnyMomentLeavesOneCompleteSavedVersion)
{
    // On a memory file system when there is one: a kill does not undo what reached the page
    // cache, so the flushes only cost time here, and more kills fit in the same time.
    char pattern[] = "/dev/shm/velmora-kill-XXXXXX";
    if (char* made = mkdtemp(pattern))
        m_memory_dir = made;
    auto path = (m_memory_dir.empty() ? m_dir : m_memory_dir) / "config.json";
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> delay_us(0, 5000);
    uint64_t last_seen = 0;
    for (uint64_t round = 1; round <= 100; ++round) {
        int saved[2];
        ASSERT_EQ(pipe(saved), 0);
        uint64_t first = round * 1000000;
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(saved[0]);
            for (uint64_t number = first;; ++number) {
                if (write_config_file(path, numbered_config(number)).ok())
                    (void)!write(saved[1], "s", 1);
            }
        }
        close(saved[1]);
        char byte = 0;
        ASSERT_EQ(read(saved[0], &byte, 1), 1) << "the child saved nothing";
        usleep(static_cast<useconds_t>(delay_us(random)));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        close(saved[0]);

        auto text = read_file(path);
        ASSERT_TRUE(text.ok()) << text.error().message;
        auto config = parse_config_text(*text);
        ASSERT_TRUE(config.ok()) << "round " << round << ": " << config.error().message;
        uint64_t number = std::stoull(config->teams.at(0).id);
        ASSERT_EQ(*config, numbered_config(number)) << "round " << round;
        EXPECT_GE(number, first) << "round " << round << " lost its own first save";
        EXPECT_GE(number, last_seen);
        last_seen = number;
    }
}

} // namespace
} // namespace velmora
