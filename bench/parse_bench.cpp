// Member output streams and turns:
// - BM_ClaudeStream / BM_CodexStream: recorded streams cut into lines, parsed and dispatched to
//   the handlers (bytes/s and lines/s), with a sink that only counts.
// - BM_DeltaBytes: delta text sent to the page for a 30 KB answer streamed in 8-byte pieces every
//   25 ms. Each delta carries the whole block so far; arg 0 sends one per piece (unthrottled),
//   arg 1 one per 70 ms at most, arg 2 the pacing the handlers use (70 ms, growing with the text).
// - BM_MemberTurn / BM_ToolAlone: a whole turn with a tool that answers at once, against the same
//   tool started and awaited alone: the difference is the time a turn spends outside the tool
//   (preparation, log entries, after-turn work). Arg 1 makes the member isolated (worktree merge
//   before, commit after).
#include "base/bounded_json.h"
#include "base/fs.h"
#include "desktop/testing/test_app.h"
#include "lib/app_state.h"
#include "parse/claude_stream.h"
#include "parse/codex_stream.h"
#include "parse/delta_pacer.h"
#include "parse/line_splitter.h"
#include "parse/stream_sink.h"
#include "runner/turn/member_turn.h"
#include "tools/child_process.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <poll.h>

namespace velmora {
namespace {

std::filesystem::path const streams = std::filesystem::path(VELMORA_SOURCE_DIR) / "tests" / "fixtures" / "streams";

class CountingSink final : public StreamSink {
public:
    void log(std::string_view, std::string text, Json) override { bytes += text.size(), ++entries; }
    void delta(std::string_view, std::string const& text) override { delta_bytes += text.size(), ++deltas; }
    void save_session(std::string const&) override { }
    void set_model(std::string const&) override { }
    void count_tool_call() override { }
    std::vector<Json> edit_tasks(std::function<void(std::vector<Json>&)> const& edit) override
    {
        edit(tasks);
        return tasks;
    }
    double new_session_cost(std::string const&, double session_total) override { return session_total; }
    Json add_usage(UsageReport const&) override { return Json::object(); }
    bool looks_rate_limited(std::string_view text) const override { return text.find("limit") != std::string_view::npos; }

    size_t entries { 0 };
    size_t bytes { 0 };
    size_t deltas { 0 };
    size_t delta_bytes { 0 };
    std::vector<Json> tasks;
};

// The provider's recorded streams, repeated to about 4 MiB.
std::string recorded(std::string_view prefix)
{
    std::string once;
    for (auto const& entry : std::filesystem::directory_iterator(streams)) {
        if (entry.path().filename().string().starts_with(prefix))
            once += read_file(entry.path()).value() + "\n";
    }
    std::string all;
    while (all.size() < 4 * 1024 * 1024)
        all += once;
    return all;
}

template<typename Handler>
void stream_benchmark(benchmark::State& state, std::string const& bytes, Handler handle)
{
    size_t lines = 0;
    for (auto _ : state) {
        CountingSink sink;
        TurnState turn("", TurnState::Clock::now());
        LineSplitter splitter;
        auto on_line = [&](std::string_view line) {
            ++lines;
            if (auto value = parse_peer_json(line))
                handle(sink, turn, *value, TurnState::Clock::now());
        };
        for (size_t at = 0; at < bytes.size(); at += 8192)
            splitter.feed(std::string_view(bytes).substr(at, 8192), on_line);
        splitter.finish(on_line);
        benchmark::DoNotOptimize(sink.entries);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}

void BM_ClaudeStream(benchmark::State& state)
{
    static auto const bytes = recorded("claude_");
    stream_benchmark(state, bytes, handle_claude_event);
}
BENCHMARK(BM_ClaudeStream)->Unit(benchmark::kMillisecond);

void BM_CodexStream(benchmark::State& state)
{
    static auto const bytes = recorded("codex_");
    stream_benchmark(state, bytes, handle_codex_event);
}
BENCHMARK(BM_CodexStream)->Unit(benchmark::kMillisecond);

void BM_DeltaBytes(benchmark::State& state)
{
    constexpr size_t answer_bytes = 30 * 1024;
    constexpr size_t piece_bytes = 8;
    constexpr auto piece_gap = std::chrono::milliseconds(25);
    std::string const piece(piece_bytes, 'x');
    size_t sent_bytes = 0;
    size_t sent = 0;
    for (auto _ : state) {
        CountingSink sink;
        auto start = TurnState::Clock::now();
        TurnState turn("", start);
        auto last = start;
        std::string block;
        for (size_t i = 0; i * piece_bytes < answer_bytes; ++i) {
            auto now = start + piece_gap * (i + 1);
            if (state.range(0) == 2) {
                Json line { { "type", "stream_event" },
                    { "event", { { "type", "content_block_delta" }, { "delta", { { "type", "text_delta" }, { "text", piece } } } } } };
                handle_claude_event(sink, turn, line, now);
                continue;
            }
            block += piece;
            if (state.range(0) == 0 || now - last > std::chrono::milliseconds(70)) {
                sink.delta("text", block);
                last = now;
            }
        }
        sent_bytes = sink.delta_bytes;
        sent = sink.deltas;
    }
    state.counters["answer_bytes"] = answer_bytes;
    state.counters["delta_bytes"] = static_cast<double>(sent_bytes);
    state.counters["deltas"] = static_cast<double>(sent);
}
BENCHMARK(BM_DeltaBytes)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void run(std::filesystem::path const& folder, std::string const& command)
{
    auto line = "cd '" + folder.string() + "' && " + command + " >/dev/null 2>&1";
    if (std::system(line.c_str()) != 0)
        std::abort();
}

class TurnWorkspace {
public:
    explicit TurnWorkspace(bool isolated)
    {
        char pattern[] = "/tmp/velmora-turn-bench-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        auto project = m_dir / "project";
        std::filesystem::create_directories(project);
        run(project, "git init -q -b main && echo base > a.txt && git add -A && git -c user.name=b -c user.email=b@b commit -q -m base");
        m_tool = m_dir / "tool";
        std::ofstream(m_tool) << "#!/bin/sh\ncat > /dev/null\necho work >> out.txt\n"
                                 "echo '{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"done\"}]}}'\n"
                                 "echo '{\"type\":\"result\",\"result\":\"done\",\"usage\":{\"input_tokens\":1}}'\n";
        std::filesystem::permissions(m_tool, std::filesystem::perms::owner_all);

        m_app = std::make_unique<desktop::testing::TestApp>(desktop::testing::TestApp::Options {});
        m_state = std::make_shared<AppState>(m_app->app());
        m_state->data_dir = m_dir / "data";
        m_state->logs_dir = m_dir / "data" / "logs";
        m_state->config_path = m_dir / "data" / "config.json";
        m_state->path_env = std::getenv("PATH");
        m_state->bridge_token = "0f8fad5b-d9cb-469f-a165-70867728950e";
        m_team.id = "t1";
        m_team.cwd = project.string();
        Agent member;
        member.id = "m1";
        member.name = "Dev";
        member.isolated = isolated;
        if (isolated)
            member.cwd = (m_dir / "data" / "worktrees" / "t1" / "Dev").string();
        m_team.agents = { member };
        m_team.boss_id = "m1";
        auto config = m_state->config.lock();
        config->teams = { m_team };
        config->settings.claude_path = m_tool.string();
    }
    ~TurnWorkspace()
    {
        m_state.reset();
        m_app.reset();
        std::filesystem::remove_all(m_dir);
    }

    void turn()
    {
        Inbox message { "you", "add a line", 0, true, false, {} };
        auto outcome = run_member_turn(*m_state, m_team, m_team.agents.front(), {}, { message }, "", false);
        if (outcome.kind != TurnOutcome::Kind::Done)
            std::abort();
    }

    void tool_alone()
    {
        SpawnOptions options;
        options.program = m_tool.string();
        options.working_directory = m_dir / "project";
        options.stdin_mode = Stdio::Pipe;
        options.stdout_mode = Stdio::Pipe;
        options.stderr_mode = Stdio::Pipe;
        auto child = spawn(options).value();
        child.stdin_pipe().reset();
        char buffer[8192];
        while (::read(child.stdout_pipe().get(), buffer, sizeof buffer) > 0) {
        }
        (void)child.wait();
    }

private:
    std::filesystem::path m_dir;
    std::filesystem::path m_tool;
    std::unique_ptr<desktop::testing::TestApp> m_app;
    std::shared_ptr<AppState> m_state;
    Team m_team;
};

void BM_MemberTurn(benchmark::State& state)
{
    TurnWorkspace workspace(state.range(0) == 1);
    for (auto _ : state)
        workspace.turn();
}
BENCHMARK(BM_MemberTurn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ToolAlone(benchmark::State& state)
{
    TurnWorkspace workspace(false);
    for (auto _ : state)
        workspace.tool_alone();
}
BENCHMARK(BM_ToolAlone)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
