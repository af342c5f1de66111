// The team runner's event log: appends under contention and the longest hold of the log lock,
// the history tail on logs of growing size (it reads from the end, so its cost must not grow
// with the file), and the context preamble and handoff that carry work into a new session.
#include "base/clock.h"
#include "base/fs.h"
#include "config/records.h"
#include "desktop/testing/test_app.h"
#include "lib/app_state.h"
#include "runner/event_log.h"
#include "runner/handoff.h"
#include "runner/history.h"
#include "runner/preamble.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdlib.h>
#include <unistd.h>

namespace {

using namespace velmora;

std::filesystem::path bench_dir()
{
    static std::filesystem::path dir = [] {
        char pattern[] = "/tmp/velmora-runner-bench-XXXXXX";
        std::filesystem::path made = mkdtemp(pattern);
        std::atexit([] { std::filesystem::remove_all(bench_dir()); });
        return made;
    }();
    return dir;
}

// One application and state for the whole run; the page's events are kept in memory by the
// headless back end, so the append benchmarks also pay for the emit as the real one does.
struct Shared {
    desktop::testing::TestApp app { desktop::testing::TestApp::Options {} };
    std::shared_ptr<AppState> state = std::make_shared<AppState>(app.app());
    Shared()
    {
        state->data_dir = bench_dir();
        state->config_path = bench_dir() / "config.json";
        state->logs_dir = bench_dir() / "logs";
    }
};

Shared& shared()
{
    static Shared instance;
    return instance;
}

Json sample_event(uint64_t id, std::string const& agent, std::string const& kind, std::string text, Json data)
{
    return team_event_to_json(
        TeamEvent { .id = id, .ts = 1'760'000'000'000 + id, .team = "t1", .agent = agent, .kind = kind,
            .text = std::move(text), .data = std::move(data) });
}

// A realistic mix of a member's work: owner message, tools, answers, messages, summaries, plans.
Json mixed_event(uint64_t i)
{
    auto agent = i % 3 == 0 ? "a" : i % 3 == 1 ? "b" : "c";
    switch (i % 7) {
    case 0:
        return sample_event(i, agent, "user", "ช่วยแก้หน้า login ให้รองรับภาษาไทย รอบที่ " + std::to_string(i), Json::object());
    case 1:
        return sample_event(i, agent, "tool", "Edit", Json { { "input", "src/login.ts\nmore" } });
    case 2:
        return sample_event(i, agent, "text", std::string(600, 'x') + " เสร็จแล้ว", Json::object());
    case 3:
        return sample_event(i, agent, "msg", "ตรวจให้หน่อย", Json { { "from", agent }, { "to", "b" }, { "hop", 1 } });
    case 4:
        return sample_event(i, agent, "summary", "ทำหน้า login เสร็จ", Json::object());
    case 5:
        return sample_event(i, agent, "todo", "",
            Json { { "items", Json::array({ Json { { "text", "ออกแบบ" }, { "status", "completed" } } }) } });
    default:
        return sample_event(i, agent, "status", "idle", Json { { "running", false } });
    }
}

void BM_LogTeamEvent(benchmark::State& bench)
{
    auto& state = *shared().state;
    std::string text(300, 'x');
    for (auto _ : bench)
        log_team_event(state, "append", "a", "text", text, Json { { "n", 1 } });
    bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_LogTeamEvent)->Threads(1)->Threads(8)->UseRealTime();

// The log lock's critical section exactly as the append takes it (folder, open, write, close),
// timed from the moment the lock is held until it is released.
std::atomic<int64_t> g_longest_hold_ns { 0 };

void BM_LogLockHold(benchmark::State& bench)
{
    auto& state = *shared().state;
    auto line = serialize_team_event(TeamEvent { .id = 1, .ts = 1, .team = "hold", .agent = "a", .kind = "text",
        .text = std::string(300, 'x'), .data = Json::object() });
    if (bench.thread_index() == 0)
        g_longest_hold_ns = 0;
    int64_t longest = 0;
    for (auto _ : bench) {
        std::lock_guard guard(state.log_lock);
        auto start = std::chrono::steady_clock::now();
        (void)append_team_event_line(state.logs_dir, "hold", line);
        longest = std::max<int64_t>(longest, (std::chrono::steady_clock::now() - start).count());
    }
    int64_t seen = g_longest_hold_ns.load();
    while (longest > seen && !g_longest_hold_ns.compare_exchange_weak(seen, longest)) { }
    bench.SetItemsProcessed(bench.iterations());
    bench.counters["longest_hold_us"] = benchmark::Counter(static_cast<double>(g_longest_hold_ns.load()) / 1000.0,
        benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_LogLockHold)->Threads(8)->UseRealTime();

// A log of about `megabytes`, written once in large blocks.
std::filesystem::path log_of_size(size_t megabytes)
{
    auto team = "size" + std::to_string(megabytes);
    auto path = bench_dir() / "logs" / (team + ".jsonl");
    if (std::filesystem::exists(path))
        return path;
    std::filesystem::create_directories(path.parent_path());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string block;
    uint64_t id = 0;
    size_t written = 0;
    size_t const wanted = megabytes * 1024 * 1024;
    while (written < wanted) {
        block.clear();
        while (block.size() < std::min<size_t>(8 * 1024 * 1024, wanted - written))
            block += mixed_event(id++).dump() + "\n";
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
            std::abort();
        written += block.size();
    }
    ::close(fd);
    return path;
}

void BM_HistoryTail(benchmark::State& bench)
{
    auto megabytes = static_cast<size_t>(bench.range(0));
    auto path = log_of_size(megabytes);
    auto team = path.stem().string();
    size_t entries = 0;
    for (auto _ : bench) {
        auto tail = load_history_tail(path.parent_path(), team, 1500);
        entries = tail.size();
        benchmark::DoNotOptimize(tail);
    }
    bench.counters["entries"] = static_cast<double>(entries);
    bench.counters["log_MB"] = static_cast<double>(std::filesystem::file_size(path)) / (1024 * 1024);
}
BENCHMARK(BM_HistoryTail)->Arg(10)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond);

std::vector<Agent> bench_members()
{
    std::vector<Agent> members;
    for (auto [id, name] : { std::pair { "a", "Alice" }, { "b", "Boss" }, { "c", "Carol" } }) {
        Agent agent;
        agent.id = id;
        agent.name = name;
        members.push_back(agent);
    }
    return members;
}

void BM_ContextPreamble(benchmark::State& bench)
{
    std::vector<Json> events;
    for (uint64_t i = 0; i < 4000; ++i)
        events.push_back(mixed_event(i));
    auto members = bench_members();
    size_t size = 0;
    for (auto _ : bench) {
        auto preamble = build_context_preamble(events, members, members[0], 14000);
        size = preamble.size();
        benchmark::DoNotOptimize(preamble);
    }
    bench.counters["preamble_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ContextPreamble)->Unit(benchmark::kMicrosecond);

// The whole handoff after a turn: tail of 4000 entries, preamble, file replaced.
void BM_WriteContextHandoff(benchmark::State& bench)
{
    auto& state = *shared().state;
    auto project = bench_dir() / "project";
    std::filesystem::create_directories(project);
    {
        std::string text;
        for (uint64_t i = 0; i < 20'000; ++i)
            text += mixed_event(i).dump() + "\n";
        (void)write_file_atomic(state.logs_dir / "t1.jsonl", text, 0600);
    }
    Team team;
    team.id = "t1";
    team.cwd = project.string();
    team.agents = bench_members();
    for (auto _ : bench)
        write_context_handoff(state, team, team.agents[0]);
}
BENCHMARK(BM_WriteContextHandoff)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
