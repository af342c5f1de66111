// Start-up with event logs of growing size, and the page's state snapshot of a large
// configuration. The usage scan is set beside `cat` reading the same files: both read from the
// page cache after the first run, so the difference is the scan's own cost.
//
// Logs are generated once into the temporary folder (velmora-startup-bench/<size>) and kept
// for later runs; remove that folder to regenerate.

#include "config/views.h"
#include "desktop/testing/test_app.h"
#include "lib/app_state.h"
#include "lib/core_hooks.h"
#include "lib/dispatcher/command_dispatcher.h"
#include "lib/usage_totals.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace velmora {
namespace {

constexpr int64_t megabyte = 1024 * 1024;
constexpr int log_files = 10;

std::filesystem::path bench_root()
{
    return std::filesystem::temp_directory_path() / "velmora-startup-bench";
}

// A log of the given size shaped like a real one: mostly streamed text, tool calls and results
// (some in Thai), and one usage line per turn with growing totals, restarting now and then.
void write_log(std::filesystem::path const& path, std::string const& team, int64_t bytes)
{
    std::ofstream out(path, std::ios::binary);
    std::mt19937 random(42);
    uint64_t turns = 0;
    uint64_t input = 0;
    uint64_t id = 1;
    int64_t written = 0;
    std::string const agents[] = { "lead", "dev", "qa" };
    while (written < bytes) {
        auto const& agent = agents[random() % 3];
        std::string line;
        switch (random() % 33) {
        case 0:
            if (random() % 50 == 0) {
                turns = 0;
                input = 0;
            }
            ++turns;
            input += 1000 + random() % 5000;
            line = R"({"id":)" + std::to_string(id) + R"(,"ts":1700000000000,"team":")" + team + R"(","agent":")" + agent
                + R"(","kind":"usage","text":"","data":{"cost_usd":0.25,"input_tokens":)" + std::to_string(input)
                + R"(,"output_tokens":900,"turns":)" + std::to_string(turns) + R"(,"tool_calls":3}})";
            break;
        case 1:
        case 2:
            line = R"({"id":)" + std::to_string(id) + R"(,"ts":1700000000000,"team":")" + team + R"(","agent":")" + agent
                + R"(","kind":"text","text":"แก้ไขไฟล์ตามที่เจ้าของขอแล้ว ทดสอบผ่านทั้งหมด กำลังรอคำสั่งถัดไปจากหัวหน้าทีม","data":{}})";
            break;
        case 3:
            line = R"({"id":)" + std::to_string(id) + R"(,"ts":1700000000000,"team":")" + team + R"(","agent":")" + agent
                + R"(","kind":"tool_result","text":"ok","data":{"output":"{\"kind\":\"usage\" appears in quoted output"}})";
            break;
        default:
            line = R"({"id":)" + std::to_string(id) + R"(,"ts":1700000000000,"team":")" + team + R"(","agent":")" + agent
                + R"(","kind":"tool","text":"Bash","data":{"input":{"command":"npm test -- --runInBand src/components/Button.test.tsx","description":"Run the button tests"}}})";
        }
        line += '\n';
        out << line;
        written += static_cast<int64_t>(line.size());
        ++id;
    }
}

std::filesystem::path data_dir_with_logs(int64_t megabytes)
{
    auto dir = bench_root() / std::to_string(megabytes);
    auto logs = dir / "logs";
    auto done = dir / ".complete";
    if (!std::filesystem::exists(done)) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(logs);
        for (int i = 0; i < log_files && megabytes > 0; ++i) {
            auto team = "team" + std::to_string(i);
            write_log(logs / (team + ".jsonl"), team, megabytes * megabyte / log_files);
        }
        std::ofstream(done) << "";
    }
    return dir;
}

int64_t folder_bytes(std::filesystem::path const& dir)
{
    int64_t total = 0;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(dir, error))
        total += static_cast<int64_t>(entry.file_size());
    return total;
}

void use_data_dir(std::filesystem::path const& dir)
{
    ::setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
    ::setenv("HOME", bench_root().c_str(), 1);
    // The owner's own login shell costs what it costs; here it is kept small and constant.
    ::setenv("SHELL", "/bin/sh", 1);
    ::setenv("VELMORA_HEADLESS", "1", 1);
}

desktop::testing::TestApp::Options core_options()
{
    auto hooks = core_hooks();
    return { .handler = hooks.commands, .setup = hooks.setup, .on_run_event = hooks.run_events };
}

// From building the application to the answer of the page's first command.
void BM_StartupToReady(benchmark::State& state)
{
    auto dir = data_dir_with_logs(state.range(0));
    use_data_dir(dir);
    for (auto _ : state) {
        desktop::testing::TestApp app(core_options());
        auto answer = app.invoke("get_state");
        if (!answer.ok)
            throw std::runtime_error(answer.error);
        state.PauseTiming();
        app.stop();
        state.ResumeTiming();
    }
    state.counters["log_MB"] = static_cast<double>(folder_bytes(dir / "logs")) / megabyte;
}
BENCHMARK(BM_StartupToReady)->Arg(0)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UsageSeeding(benchmark::State& state)
{
    auto logs = data_dir_with_logs(state.range(0)) / "logs";
    for (auto _ : state)
        benchmark::DoNotOptimize(read_usage_totals(logs));
    state.SetBytesProcessed(state.iterations() * folder_bytes(logs));
}
BENCHMARK(BM_UsageSeeding)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same files read by `cat`: the speed of the disk (or page cache) itself.
void BM_CatLogs(benchmark::State& state)
{
    auto logs = data_dir_with_logs(state.range(0)) / "logs";
    auto command = "cat '" + logs.string() + "'/* >/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("cat failed");
    }
    state.SetBytesProcessed(state.iterations() * folder_bytes(logs));
}
BENCHMARK(BM_CatLogs)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

Config large_config(int projects, int members)
{
    Config config = default_config();
    for (int p = 0; p < projects; ++p) {
        Team team;
        team.id = "team" + std::to_string(p);
        team.name = "โปรเจกต์ที่ " + std::to_string(p);
        team.cwd = "/home/owner/projects/" + team.id;
        team.rules = "ตอบเป็นภาษาไทย เขียนทดสอบก่อนแก้โค้ด";
        for (int m = 0; m < members; ++m) {
            Agent agent = agent_default();
            agent.id = "m" + std::to_string(m);
            agent.name = "สมาชิก " + std::to_string(m);
            agent.role = "developer\nworks on the front end";
            agent.session_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
            agent.allowed_tools = { "Bash(npm test:*)", "Edit" };
            team.agents.push_back(std::move(agent));
        }
        config.teams.push_back(std::move(team));
    }
    return config;
}

void BM_GetState(benchmark::State& state)
{
    auto dir = data_dir_with_logs(0);
    use_data_dir(dir);
    desktop::testing::TestApp app(core_options());
    if (!app.invoke("get_state").ok)
        throw std::runtime_error("start-up failed");
    auto shared = app.app().try_state<AppState>();
    auto config = large_config(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    *shared->config.lock() = config;
    {
        auto runs = shared->member_runs.lock();
        for (auto const& team : config.teams) {
            for (auto const& agent : team.agents)
                (*runs)[member_key(team.id, agent.id)].usage.turns = 3;
        }
    }
    // The dispatcher itself, and the reply text the page channel would carry; the test
    // application's own page record is left out of the measurement.
    for (auto _ : state) {
        std::string text;
        desktop::CommandCall call { "get_state", Json::object(), desktop::Reply([&](bool, Json value) { text = value.dump(); }) };
        command_dispatcher(app.app(), call);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_GetState)->Args({ 50, 20 })->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
