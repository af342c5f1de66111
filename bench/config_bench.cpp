// The cost of saving the configuration of a large owner: 50 projects of 20 members each, each
// figure beside its anchor from the same run:
//   - the copy under the config lock (what other threads wait for during a save), beside the
//     JSON library copying the same configuration as a document;
//   - the whole save the caller waits for (config.json with its fsync, the 50 project files
//     compared, the page event queued), beside bare system calls writing the same config.json
//     through a synced temporary file and reading the 50 project files;
//   - reading and writing config.json's text, beside the JSON library parsing and writing the
//     same text.
#include "anchor/anchored.h"
#include "base/fs.h"
#include "config/config_file.h"
#include "config/record_reader.h"
#include "desktop/testing/test_app.h"
#include "lib/app_state.h"
#include "runner/persist_config.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>

namespace velmora {
namespace {

// Builds 10 MCP servers and 50 teams of 20 agents each, 1000 agents in all. Each team's cwd lies
// under `projects`, so every team has a project directory of its own inside the workspace.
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
        // Names, rules and roles are multi-byte UTF-8 text, so the read and write figures cover
        // non-ASCII bytes as well as ASCII.
        team.name = "โปรเจกต์ที่ " + std::to_string(p);
        team.cwd = (projects / team.id).string();
        team.rules = "ตอบเป็นภาษาไทย\nเขียนเทสต์ก่อนแก้โค้ด\n";
        // A 400-byte brief per team adds 20,000 bytes over the 50 teams.
        team.brief = std::string(400, 'b');
        team.boss_id = "a0";
        team.dbs.push_back(DbConn { "d" + std::to_string(p), "main", "postgres", "", "localhost", 5432, "app", "app", false, "read" });
        for (int m = 0; m < 20; ++m) {
            Agent agent = agent_default();
            agent.id = "a" + std::to_string(m);
            agent.name = "สมาชิก " + std::to_string(m);
            agent.role = "ดูแลส่วนที่ " + std::to_string(m) + " ของระบบ และตรวจงานของเพื่อนร่วมทีม";
            agent.session_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
            // Every agent points at one of the 10 servers made above: agent 13 gets "m3", agent 7
            // gets "m7".
            agent.mcp = { "m" + std::to_string(m % 10) };
            agent.allowed_tools = { "Bash(git status)", "Read" };
            team.agents.push_back(agent);
        }
        config.teams.push_back(team);
    }
    return config;
}

// Owns a temporary directory and the large configuration whose project directories live inside it.
// The destructor removes the whole tree, including whatever a benchmark saved there.
class Workspace {
public:
    Workspace()
    {
        char pattern[] = "/tmp/velmora-bench-XXXXXX";
        // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a writable
        // array and not a string literal.
        m_dir = mkdtemp(pattern);
        m_config = large_config(m_dir / "projects");
        // Every team's project directory exists before any benchmark runs a save.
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

void config_lock_held(benchmark::State& bench)
{
    Workspace workspace;
    // The guarded value starts as a copy of the workspace configuration. Each iteration times only
    // `copy()`, the step the header describes as the copy under the config lock.
    Guarded<Config> shared(workspace.config());
    for (auto _ : bench) {
        Config snapshot = shared.copy();
        // Without DoNotOptimize the compiler could drop a copy that is never read.
        benchmark::DoNotOptimize(snapshot);
    }
}

void copy_document(benchmark::State& bench)
{
    Workspace workspace;
    // The document is parsed from the text of the same configuration, so both figures copy the
    // same data.
    auto document = Json::parse(config_file_text(workspace.config()));
    for (auto _ : bench) {
        Json copy = document;
        benchmark::DoNotOptimize(copy);
    }
}

void persist(benchmark::State& bench)
{
    Workspace workspace;
    desktop::testing::TestApp app({});
    AppState state(app.app());
    // The save goes under the workspace's data directory, which the destructor removes with the
    // rest.
    state.config_path = workspace.dir() / "data" / "config.json";
    *state.config.lock() = workspace.config();
    // This first save runs outside the timed loop, so its one-time writes of the project files are
    // not counted.
    persist_config(state); // the project files exist from here on: later saves only compare them
    // Each iteration saves a configuration that has not changed since the previous save.
    for (auto _ : bench)
        persist_config(state);
}

void bare_save(benchmark::State& bench)
{
    Workspace workspace;
    desktop::testing::TestApp app({});
    AppState state(app.app());
    state.config_path = workspace.dir() / "data" / "config.json";
    *state.config.lock() = workspace.config();
    persist_config(state); // the same project files to read
    // The text is built once outside the loop. The bare figure therefore leaves out building the
    // text, while persist_config pays for it.
    auto text = config_file_text(workspace.config());
    auto temporary = workspace.dir() / "data" / "bare.json.tmp";
    auto target = workspace.dir() / "data" / "bare.json";
    for (auto _ : bench) {
        // O_TRUNC makes every iteration write the temporary file from empty.
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // A short write counts as a failure. The fsync makes the data durable before the rename
        // points the target name at it.
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(fd) != 0)
            throw std::runtime_error("bare write failed");
        ::close(fd);
        std::filesystem::rename(temporary, target);
        for (auto const& team : workspace.config().teams) {
            std::ifstream file(std::filesystem::path(team.cwd) / ".velmora" / "project.json");
            std::string contents((std::istreambuf_iterator<char>(file)), {});
            benchmark::DoNotOptimize(contents);
        }
    }
}

void read_config_text(benchmark::State& bench)
{
    Workspace workspace;
    std::string text = config_file_text(workspace.config());
    for (auto _ : bench) {
        auto config = parse_config_text(text);
        benchmark::DoNotOptimize(config);
    }
    // The text is the same on every iteration, so iterations times its size gives the bytes
    // parsed.
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations() * text.size()));
}

void parse_document(benchmark::State& bench)
{
    Workspace workspace;
    std::string text = config_file_text(workspace.config());
    for (auto _ : bench) {
        auto document = Json::parse(text);
        benchmark::DoNotOptimize(document);
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations() * text.size()));
}

void write_config_text(benchmark::State& bench)
{
    Workspace workspace;
    // Bytes are summed per iteration because each text is built anew.
    size_t bytes = 0;
    for (auto _ : bench) {
        std::string text = config_file_text(workspace.config());
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void write_document(benchmark::State& bench)
{
    Workspace workspace;
    auto document = Json::parse(config_file_text(workspace.config()));
    size_t bytes = 0;
    for (auto _ : bench) {
        // dump(2) indents by two spaces.
        std::string text = document.dump(2);
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// The lambda runs during static initialization, before main, and registers four anchored pairs.
// The returned 0 only gives the variable a value.
auto const registered = [] {
    bench::anchored("config copy under the lock", config_lock_held, "the JSON library copying the same document", copy_document)
        .both([](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); });
    bench::anchored("persist_config", persist, "bare writes of the same config.json, synced and renamed, and reads of the project files",
        bare_save)
        .both([](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); });
    bench::anchored("read config.json text", read_config_text, "the JSON library parsing the same text", parse_document)
        .both([](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); });
    bench::anchored("write config.json text", write_config_text, "the JSON library writing the same document", write_document)
        .both([](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); });
    return 0;
}();

} // namespace
} // namespace velmora

VELMORA_ANCHORED_MAIN()
