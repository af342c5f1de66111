// The team runner's event log, each figure beside its anchor from the same run:
//   - an append (serialize, lock, open, write, close, emit) under contention, and the longest
//     hold of the log lock, beside the bare open/write/close of the same line under a lock;
//   - the history tail on logs of growing size (it reads from the end, so its cost must not grow
//     with the file), beside `tail -n 1500` of the same file;
//   - the context preamble of 4000 events, beside the JSON library writing those events;
//   - the handoff after a turn (log tail, preamble, file replaced), beside `tail -n 4000` of the
//     same log written to a file and renamed into place.
// Everything is written below one temporary folder, removed when the run ends.
#include "anchor/anchored.h"
#include "base/clock.h"
#include "base/fs.h"
#include "config/records.h"
#include "desktop/testing/test_app.h"
#include "lib/app_state.h"
#include "runner/event_log.h"
#include "runner/handoff.h"
#include "runner/history.h"
#include "runner/preamble.h"
#include "tools/capture.h"
#include "tools/child_process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>

namespace {

using namespace velmora;

// The run's folder, removed by its destructor: static objects that use it are created after it
// and so destroyed before it.
class BenchDir {
public:
    BenchDir()
    {
        char pattern[] = "/tmp/velmora-runner-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("no temporary folder");
        m_path = pattern;
    }
    ~BenchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

std::filesystem::path const& bench_dir()
{
    static BenchDir dir;
    return dir.path();
}

void must(Status const& status, char const* what)
{
    if (!status.ok())
        throw std::runtime_error(std::string(what) + ": " + status.error().message);
}

// Runs `sh -c script` to its end with its output read and dropped.
void run_shell(std::string const& script)
{
    SpawnOptions options;
    options.program = "/bin/sh";
    options.args = { "-c", script };
    options.stdout_mode = Stdio::Pipe;
    auto child = spawn(options);
    if (!child.ok())
        throw std::runtime_error(child.error().message);
    auto output = capture_output(*child, std::chrono::steady_clock::time_point::max(), { 64u << 20 });
    if (!output.ok() || !output->status || !output->status->success())
        throw std::runtime_error("failed: " + script);
}

std::string shell_word(std::filesystem::path const& path)
{
    return "'" + path.string() + "'";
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
        std::filesystem::create_directories(state->logs_dir);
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

void log_append(benchmark::State& bench)
{
    auto& state = *shared().state;
    std::string text(300, 'x');
    for (auto _ : bench)
        log_team_event(state, "append", "a", "text", text, Json { { "n", 1 } });
    bench.SetItemsProcessed(bench.iterations());
}

// The same line appended by bare system calls under one lock: what any append must pay.
std::mutex bare_lock;

void bare_append(benchmark::State& bench)
{
    auto path = bench_dir() / "logs" / "bare.jsonl";
    auto line = serialize_team_event(TeamEvent { .id = 1, .ts = 1, .team = "bare", .agent = "a", .kind = "text",
                    .text = std::string(300, 'x'), .data = Json { { "n", 1 } } })
        + "\n";
    for (auto _ : bench) {
        std::lock_guard guard(bare_lock);
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("bare append failed");
        ::close(fd);
    }
    bench.SetItemsProcessed(bench.iterations());
}

// The log lock's critical section exactly as the append takes it (folder, open, write, close),
// timed from the moment the lock is held until it is released; the anchor holds its lock for
// the bare open, write and close.
std::atomic<int64_t> g_longest_hold_ns { 0 };

template<typename Append>
void longest_hold(benchmark::State& bench, std::mutex& lock, Append&& append)
{
    if (bench.thread_index() == 0)
        g_longest_hold_ns = 0;
    int64_t longest = 0;
    for (auto _ : bench) {
        std::lock_guard guard(lock);
        auto start = std::chrono::steady_clock::now();
        append();
        longest = std::max<int64_t>(longest, (std::chrono::steady_clock::now() - start).count());
    }
    int64_t seen = g_longest_hold_ns.load();
    while (longest > seen && !g_longest_hold_ns.compare_exchange_weak(seen, longest)) { }
    bench.SetItemsProcessed(bench.iterations());
    bench.counters["longest_hold_us"] = benchmark::Counter(static_cast<double>(g_longest_hold_ns.load()) / 1000.0,
        benchmark::Counter::kAvgThreads);
}

void log_lock_hold(benchmark::State& bench)
{
    auto& state = *shared().state;
    auto line = serialize_team_event(TeamEvent { .id = 1, .ts = 1, .team = "hold", .agent = "a", .kind = "text",
        .text = std::string(300, 'x'), .data = Json::object() });
    longest_hold(bench, state.log_lock, [&] { must(append_team_event_line(state.logs_dir, "hold", line), "append"); });
}

void bare_lock_hold(benchmark::State& bench)
{
    auto path = bench_dir() / "logs" / "bare-hold.jsonl";
    std::string line(400, 'x');
    line += '\n';
    longest_hold(bench, bare_lock, [&] {
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("bare append failed");
        ::close(fd);
    });
}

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

void history_tail(benchmark::State& bench)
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
    if (entries != 1500)
        throw std::runtime_error("the tail has " + std::to_string(entries) + " entries");
    bench.counters["log_MB"] = static_cast<double>(std::filesystem::file_size(path)) / (1024 * 1024);
}

void tail_tool(benchmark::State& bench)
{
    auto path = log_of_size(static_cast<size_t>(bench.range(0)));
    for (auto _ : bench)
        run_shell("tail -n 1500 " + shell_word(path));
    bench.counters["log_MB"] = static_cast<double>(std::filesystem::file_size(path)) / (1024 * 1024);
}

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

std::vector<Json> preamble_events()
{
    std::vector<Json> events;
    for (uint64_t i = 0; i < 4000; ++i)
        events.push_back(mixed_event(i));
    return events;
}

void context_preamble(benchmark::State& bench)
{
    auto events = preamble_events();
    auto members = bench_members();
    size_t size = 0;
    for (auto _ : bench) {
        auto preamble = build_context_preamble(events, members, members[0], 14000);
        size = preamble.size();
        benchmark::DoNotOptimize(preamble);
    }
    bench.counters["preamble_bytes"] = static_cast<double>(size);
}

void write_events(benchmark::State& bench)
{
    auto events = preamble_events();
    for (auto _ : bench) {
        std::string text;
        for (auto const& event : events)
            text += event.dump();
        benchmark::DoNotOptimize(text);
    }
}

// A project with a log of 20,000 entries for member "Alice" of project t1.
struct HandoffProject {
    Team team;
    std::filesystem::path log;
    std::filesystem::path handoff;

    HandoffProject()
    {
        auto& state = *shared().state;
        auto project = bench_dir() / "project";
        std::filesystem::create_directories(project);
        std::string text;
        for (uint64_t i = 0; i < 20'000; ++i)
            text += mixed_event(i).dump() + "\n";
        log = state.logs_dir / "t1.jsonl";
        must(write_file_atomic(log, text, 0600), "writing the log");
        team.id = "t1";
        team.cwd = project.string();
        team.agents = bench_members();
        handoff = project / ".velmora" / "memory" / "Alice.md";
    }
};

// The whole handoff after a turn: tail of 4000 entries, preamble, file replaced.
void write_handoff(benchmark::State& bench)
{
    auto& state = *shared().state;
    HandoffProject project;
    std::filesystem::remove(project.handoff);
    for (auto _ : bench)
        write_context_handoff(state, project.team, project.team.agents[0]);
    if (!std::filesystem::exists(project.handoff))
        throw std::runtime_error("no handoff file was written");
}

void tail_into_file(benchmark::State& bench)
{
    HandoffProject project;
    auto target = project.handoff.parent_path() / "tail.md";
    std::filesystem::create_directories(target.parent_path());
    auto script = "tail -n 4000 " + shell_word(project.log) + " > " + shell_word(target.string() + ".tmp") + " && mv "
        + shell_word(target.string() + ".tmp") + " " + shell_word(target);
    for (auto _ : bench)
        run_shell(script);
}

auto const registered = [] {
    bench::anchored("log append", log_append, "open, write and close of the same line under a lock", bare_append)
        .both([](benchmark::internal::Benchmark* b) { b->Threads(1)->Threads(8)->UseRealTime(); });
    bench::anchored("log lock hold", log_lock_hold, "the lock held for a bare open, write and close", bare_lock_hold)
        .both([](benchmark::internal::Benchmark* b) { b->Threads(8)->UseRealTime(); });
    bench::anchored("history tail of 1500", history_tail, "tail -n 1500 of the same log", tail_tool)
        .both([](benchmark::internal::Benchmark* b) { b->Arg(10)->Arg(100)->Arg(1024)->ArgName("MB")->Unit(benchmark::kMillisecond); });
    bench::anchored("context preamble of 4000 events", context_preamble, "the JSON library writing the same events",
        write_events)
        .both([](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); });
    bench::anchored("handoff after a turn", write_handoff,
        "tail -n 4000 of the same log into a file renamed into place", tail_into_file)
        .both([](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); });
    return 0;
}();

} // namespace

VELMORA_ANCHORED_MAIN()
