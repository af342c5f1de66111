// The cost of saving the configuration of a large owner: 50 projects of 20 members each.
// BM_ConfigLockHeld is the part of a save that other threads wait for (the copy under the
// config lock); BM_PersistConfig is the whole save the caller waits for (config.json with its
// fsync, the 50 project files compared, the page event queued).
#include "base/fs.h"
#include "config/config_file.h"
#include "config/record_reader.h"
#include "desktop/testing/test_app.h"
#include "lib/app_state.h"
#include "runner/persist_config.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <stdlib.h>

namespace velmora {
namespace {

Config large_config(std::filesystem::path const& projects)
{
    Config config = default_config();
    for (int s = 0; s < 10; ++s) {
        config.mcp_servers.push_back(McpServer { "m" + std::to_string(s), "server " + std::to_string(s), "npx",
            { "-y", "pkg" }, { { "TOKEN", "secret" }, { "URL", "http://127.0.0.1" } }, "" });
    }
    for (int p = 0; p < 50; ++p) {
        Team team;
        team.id = "team" + std::to_string(p);
        team.name = "โปรเจกต์ที่ " + std::to_string(p);
        team.cwd = (projects / team.id).string();
        team.rules = "ตอบเป็นภาษาไทย\nเขียนเทสต์ก่อนแก้โค้ด\n";
        team.brief = std::string(400, 'b');
        team.boss_id = "a0";
        team.dbs.push_back(DbConn { "d" + std::to_string(p), "main", "postgres", "", "localhost", 5432, "app", "app", false, "read" });
        for (int m = 0; m < 20; ++m) {
            Agent agent = agent_default();
            agent.id = "a" + std::to_string(m);
            agent.name = "สมาชิก " + std::to_string(m);
            agent.role = "ดูแลส่วนที่ " + std::to_string(m) + " ของระบบ และตรวจงานของเพื่อนร่วมทีม";
            agent.session_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
            agent.mcp = { "m" + std::to_string(m % 10) };
            agent.allowed_tools = { "Bash(git status)", "Read" };
            team.agents.push_back(agent);
        }
        config.teams.push_back(team);
    }
    return config;
}

class Workspace {
public:
    Workspace()
    {
        char pattern[] = "/tmp/velmora-bench-XXXXXX";
        m_dir = mkdtemp(pattern);
        m_config = large_config(m_dir / "projects");
        for (auto const& team : m_config.teams)
            std::filesystem::create_directories(team.cwd);
    }
    ~Workspace() { std::filesystem::remove_all(m_dir); }

    std::filesystem::path const& dir() const { return m_dir; }
    Config const& config() const { return m_config; }

private:
    std::filesystem::path m_dir;
    Config m_config;
};

void BM_ConfigLockHeld(benchmark::State& bench)
{
    Workspace workspace;
    Guarded<Config> shared(workspace.config());
    for (auto _ : bench) {
        Config snapshot = shared.copy();
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(BM_ConfigLockHeld)->Unit(benchmark::kMicrosecond);

void BM_PersistConfig(benchmark::State& bench)
{
    Workspace workspace;
    desktop::testing::TestApp app({});
    AppState state(app.app());
    state.config_path = workspace.dir() / "data" / "config.json";
    *state.config.lock() = workspace.config();
    persist_config(state); // the project files exist from here on: later saves only compare them
    for (auto _ : bench)
        persist_config(state);
}
BENCHMARK(BM_PersistConfig)->Unit(benchmark::kMillisecond);

void BM_ReadConfigText(benchmark::State& bench)
{
    Workspace workspace;
    std::string text = config_file_text(workspace.config());
    for (auto _ : bench) {
        auto config = parse_config_text(text);
        benchmark::DoNotOptimize(config);
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations() * text.size()));
}
BENCHMARK(BM_ReadConfigText)->Unit(benchmark::kMillisecond);

void BM_WriteConfigText(benchmark::State& bench)
{
    Workspace workspace;
    size_t bytes = 0;
    for (auto _ : bench) {
        std::string text = config_file_text(workspace.config());
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteConfigText)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
