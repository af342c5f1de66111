// Start-up with event logs of growing size, and the page's state snapshot of a large
// configuration, each beside its anchor:
//   - usage seeding beside `grep -c '"kind":"usage"'` on the same files (one 1 GB log, ten
//     100 MB logs, ten 10 MB logs), both reading from the page cache after the first run;
//   - start-up to the page's first answer beside the tools doing its outside work (the login
//     shell printing its PATH, grep over the logs);
//   - the state snapshot beside the JSON library writing the same document.
//
// Logs are generated once into the temporary folder (velmora-startup-bench/<files>x<MB>) and
// kept for later runs; remove that folder to regenerate or to free the space.

#include "anchor/anchored.h"
#include "config/views.h"
#include "desktop/testing/test_app.h"
#include "lib/app_state.h"
#include "lib/core_hooks.h"
#include "lib/dispatcher/command_dispatcher.h"
#include "lib/usage_totals.h"
#include "tools/capture.h"
#include "tools/child_process.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {
namespace {

constexpr int64_t megabyte = 1024 * 1024;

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

// A data folder whose logs folder holds `files` logs of `megabytes_each`.
std::filesystem::path data_dir_with_logs(int64_t files, int64_t megabytes_each)
{
    auto dir = bench_root() / (std::to_string(files) + "x" + std::to_string(megabytes_each));
    auto logs = dir / "logs";
    auto done = dir / ".complete";
    if (!std::filesystem::exists(done)) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(logs);
        for (int64_t i = 0; i < files; ++i) {
            auto team = "team" + std::to_string(i);
            write_log(logs / (team + ".jsonl"), team, megabytes_each * megabyte);
        }
        std::ofstream(done) << "";
    }
    return dir;
}

std::vector<std::string> log_paths(std::filesystem::path const& logs)
{
    std::vector<std::string> paths;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(logs, error))
        paths.push_back(entry.path().string());
    return paths;
}

// Runs a tool to its end, its output read and dropped. A pipe, not the null device: grep stops
// at its first match when its output is the null device.
void run_tool(std::string const& program, std::vector<std::string> args)
{
    SpawnOptions options;
    options.program = program;
    options.args = std::move(args);
    options.stdout_mode = Stdio::Pipe;
    options.stderr_mode = Stdio::Null;
    auto child = spawn(options);
    if (!child.ok())
        throw std::runtime_error(program + ": " + child.error().message);
    if (!capture_output(*child, std::chrono::steady_clock::time_point::max(), { 1u << 20, OutputLimit::Past::KeepPrefix }).ok())
        throw std::runtime_error(program + " could not be read");
}

void grep_count(std::filesystem::path const& logs)
{
    auto args = log_paths(logs);
    if (args.empty())
        return;
    args.insert(args.begin(), { "-c", R"("kind":"usage")" });
    run_tool("grep", std::move(args));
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
void startup_to_ready(benchmark::State& state)
{
    auto dir = data_dir_with_logs(state.range(0), state.range(1));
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

// The outside work of start-up done by the tools alone: the login shell asked for its PATH
// (SHELL is /bin/sh here), and grep reading the logs for usage lines.
void startup_tools(benchmark::State& state)
{
    auto dir = data_dir_with_logs(state.range(0), state.range(1));
    use_data_dir(dir);
    for (auto _ : state) {
        run_tool("/bin/sh", { "-lic", "printf %s \"$PATH\"" });
        grep_count(dir / "logs");
    }
    state.counters["log_MB"] = static_cast<double>(folder_bytes(dir / "logs")) / megabyte;
}

void usage_seeding(benchmark::State& state)
{
    auto logs = data_dir_with_logs(state.range(0), state.range(1)) / "logs";
    for (auto _ : state)
        benchmark::DoNotOptimize(read_usage_totals(logs));
    state.SetBytesProcessed(state.iterations() * folder_bytes(logs));
}

void grep_usage_lines(benchmark::State& state)
{
    auto logs = data_dir_with_logs(state.range(0), state.range(1)) / "logs";
    for (auto _ : state)
        grep_count(logs);
    state.SetBytesProcessed(state.iterations() * folder_bytes(logs));
}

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

// The page's state snapshot of 50 projects of 20 members: the dispatcher builds it and the page
// channel's text is written; the anchor writes the same document with the JSON library alone.
struct LargeState {
    desktop::testing::TestApp app { core_options() };
    std::shared_ptr<AppState> shared;

    LargeState()
    {
        if (!app.invoke("get_state").ok)
            throw std::runtime_error("start-up failed");
        shared = app.app().try_state<AppState>();
        auto config = large_config(50, 20);
        *shared->config.lock() = config;
        auto runs = shared->member_runs.lock();
        for (auto const& team : config.teams) {
            for (auto const& agent : team.agents)
                (*runs)[member_key(team.id, agent.id)].usage.turns = 3;
        }
    }

    Json answer()
    {
        Json value;
        desktop::CommandCall call { "get_state", Json::object(), desktop::Reply([&](bool, desktop::AnswerValue answered) { value = std::get<Json>(std::move(answered)); }) };
        command_dispatcher(app.app(), call);
        return value;
    }
};

void get_state(benchmark::State& state)
{
    use_data_dir(data_dir_with_logs(0, 0));
    LargeState large;
    for (auto _ : state) {
        auto text = large.answer().dump();
        benchmark::DoNotOptimize(text);
    }
}

void write_state_document(benchmark::State& state)
{
    use_data_dir(data_dir_with_logs(0, 0));
    LargeState large;
    auto document = large.answer();
    for (auto _ : state) {
        auto text = document.dump();
        benchmark::DoNotOptimize(text);
    }
}

auto const registered = [] {
    auto layouts = [](benchmark::internal::Benchmark* b) {
        b->Args({ 1, 1024 })->Args({ 10, 100 })->Args({ 10, 10 })->ArgNames({ "files", "MB_each" });
    };
    bench::anchored("usage seeding", usage_seeding, R"(grep -c '"kind":"usage"' on the same files)", grep_usage_lines)
        .both([&](auto* b) { layouts(b); b->Unit(benchmark::kMillisecond)->UseRealTime(); });
    bench::anchored("start-up to the first answer", startup_to_ready,
        "the login shell printing PATH, then grep -c over the same logs", startup_tools)
        .both([&](auto* b) {
            b->Args({ 0, 0 });
            layouts(b);
            b->Unit(benchmark::kMillisecond)->UseRealTime();
        });
    bench::anchored("get_state of 50 projects x 20 members", get_state, "the JSON library writing the same document",
        write_state_document)
        .both([](auto* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); });
    return 0;
}();

} // namespace
} // namespace velmora

VELMORA_ANCHORED_MAIN()
