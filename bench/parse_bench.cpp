// Member output streams and turns, each figure beside its anchor from the same run:
// - recorded claude and codex streams cut into lines, parsed and dispatched to the handlers
//   (with a sink that only counts), beside the JSON library parsing the same lines;
// - delta text sent to the page for a 30 KB answer streamed in 8-byte pieces every 25 ms, with
//   the handlers' pacing (70 ms, growing with the text) and with one delta per 70 ms at most,
//   beside one delta per piece (unthrottled). Each delta carries the whole block so far;
// - a whole turn with a tool that answers at once, beside the same tool started and awaited
//   alone: the difference is the time a turn spends outside the tool (preparation, log entries,
//   after-turn work). Arg 1 makes the member isolated (worktree merge before, commit after).
#include "anchor/anchored.h"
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

#include <cstdlib>
#include <fstream>
#include <poll.h>

namespace velmora {
namespace {

// VELMORA_SOURCE_DIR is a build-time define, so the fixtures are read from the source tree rather
// than the build tree.
std::filesystem::path const streams = std::filesystem::path(VELMORA_SOURCE_DIR) / "tests" / "fixtures" / "streams";

// Only counts entries, deltas and their bytes, so the handlers are timed without the work of a
// real sink. edit_tasks applies the edit to a local vector and returns a copy of it.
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
    // Any text containing "limit" counts as rate-limited.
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
    // Every fixture whose name starts with the prefix is joined, each followed by a newline so
    // that files never run into one another; value() throws if a file cannot be read.
    std::string once;
    for (auto const& entry : std::filesystem::directory_iterator(streams)) {
        if (entry.path().filename().string().starts_with(prefix))
            once += read_file(entry.path()).value() + "\n";
    }
    std::string all;
    // Whole copies are appended until the total reaches 4 MiB. For example, 1.5 MiB once gives
    // three copies, 4.5 MiB in all.
    while (all.size() < 4 * 1024 * 1024)
        all += once;
    return all;
}

template<typename Handler>
void stream_benchmark(benchmark::State& state, std::string const& bytes, Handler handle)
{
    size_t lines = 0;
    // A fresh sink, turn and splitter in every iteration keep one pass's state from carrying into
    // the next.
    for (auto _ : state) {
        CountingSink sink;
        TurnState turn("", TurnState::Clock::now());
        LineSplitter splitter;
        auto on_line = [&](std::string_view line) {
            ++lines;
            // Lines that fail to parse are still counted but never reach the handler.
            if (auto value = parse_peer_json(line))
                handle(sink, turn, *value, TurnState::Clock::now());
        };
        // Feeding 8192-byte slices makes the splitter join lines that cross a slice; finish
        // flushes a last line that has no newline.
        for (size_t at = 0; at < bytes.size(); at += 8192)
            splitter.feed(std::string_view(bytes).substr(at, 8192), on_line);
        splitter.finish(on_line);
        benchmark::DoNotOptimize(sink.entries);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    // `lines` adds up over all iterations, and kIsRate divides it by the total time.
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}

// The same lines parsed by the JSON library and nothing else.
void parse_lines(benchmark::State& state, std::string const& bytes)
{
    for (auto _ : state) {
        size_t parsed = 0;
        std::string_view rest = bytes;
        while (!rest.empty()) {
            // A last line without a newline gives npos, so substr takes all of it and `rest`
            // becomes empty.
            auto end = rest.find('\n');
            auto line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            // With no callback and exceptions off, a bad line (including the empty ones between
            // files) yields a discarded value instead of throwing.
            parsed += !nlohmann::json::parse(line, nullptr, false).is_discarded();
        }
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

std::string const& claude_bytes()
{
    // Built once on first use, before the timed loop of whichever benchmark asks first, and then
    // shared by both benchmarks of the pair.
    static auto const bytes = recorded("claude_");
    return bytes;
}

std::string const& codex_bytes()
{
    static auto const bytes = recorded("codex_");
    return bytes;
}

// `pacing`: 0 one delta per piece, 1 one per 70 ms at most, 2 the handlers' own.
void delta_bytes(benchmark::State& state, int pacing)
{
    // 30 KiB in 8-byte pieces is 3840 pieces, or 96 s of simulated time. The times are computed
    // rather than waited for, so a pass finishes quickly.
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
            // Piece i arrives at (i+1)·25 ms on a synthetic clock.
            auto now = start + piece_gap * (i + 1);
            if (pacing == 2) {
                // Each piece is wrapped as a Claude text-delta stream event, so
                // handle_claude_event alone decides when a delta is sent.
                Json line { { "type", "stream_event" },
                    { "event", { { "type", "content_block_delta" }, { "delta", { { "type", "text_delta" }, { "text", piece } } } } } };
                handle_claude_event(sink, turn, line, now);
                continue;
            }
            block += piece;
            // Because the test is strictly over 70 ms, the first delta goes out at 75 ms and then
            // every third piece. That gives 1280 deltas totalling 19,676,160 bytes, against 3840
            // deltas totalling 58,997,760 bytes when every piece is sent, since each delta repeats
            // the whole block.
            if (pacing == 0 || now - last > std::chrono::milliseconds(70)) {
                sink.delta("text", block);
                last = now;
            }
        }
        // The counters report the last iteration's counts.
        sent_bytes = sink.delta_bytes;
        sent = sink.deltas;
    }
    state.counters["answer_bytes"] = answer_bytes;
    state.counters["delta_bytes"] = static_cast<double>(sent_bytes);
    state.counters["deltas"] = static_cast<double>(sent);
}

void run(std::filesystem::path const& folder, std::string const& command)
{
    // The shell runs in `folder` with its output discarded; a nonzero exit aborts, so a failed
    // setup never gets measured.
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
        // Leaves a repository with one commit on main.
        run(project, "git init -q -b main && echo base > a.txt && git add -A && git -c user.name=b -c user.email=b@b commit -q -m base");
        m_tool = m_dir / "tool";
        // The script set as claude_path below discards its input and appends to out.txt in its
        // working directory. It then prints an assistant text line and a result line.
        std::ofstream(m_tool) << "#!/bin/sh\ncat > /dev/null\necho work >> out.txt\n"
                                 "echo '{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"done\"}]}}'\n"
                                 "echo '{\"type\":\"result\",\"result\":\"done\",\"usage\":{\"input_tokens\":1}}'\n";
        // owner_all includes execute, so the script can be spawned.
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
        // The config lock is held until the constructor returns.
        auto config = m_state->config.lock();
        config->teams = { m_team };
        config->settings.claude_path = m_tool.string();
    }
    ~TurnWorkspace()
    {
        // The state is released before the app it was built from, and only then is the directory
        // removed.
        m_state.reset();
        m_app.reset();
        std::filesystem::remove_all(m_dir);
    }

    void turn()
    {
        Inbox message { "you", "add a line", 0, true, false, {} };
        // Any outcome other than Done aborts the run.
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
        // Closing stdin lets the script's `cat` see end of input and go on.
        child.stdin_pipe().reset();
        char buffer[8192];
        // stdout is drained to end of file so the script never blocks on a full pipe, and the
        // child is then reaped.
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

void member_turn(benchmark::State& state)
{
    // Argument 1 makes the member isolated.
    TurnWorkspace workspace(state.range(0) == 1);
    for (auto _ : state)
        workspace.turn();
}

void tool_alone(benchmark::State& state)
{
    // This benchmark is never isolated: the tool runs directly in the project directory.
    TurnWorkspace workspace(false);
    for (auto _ : state)
        workspace.tool_alone();
}

// Running this lambda during static initialization registers every benchmark before main; the 0
// only gives the variable a value.
auto const registered = [] {
    auto milliseconds = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); };
    // Each figure is paired with its anchor, and `both` applies the same settings to the two of
    // them.
    bench::anchored(
        "claude stream", [](benchmark::State& state) { stream_benchmark(state, claude_bytes(), handle_claude_event); },
        "the JSON library parsing the same lines", [](benchmark::State& state) { parse_lines(state, claude_bytes()); })
        .both(milliseconds);
    bench::anchored(
        "codex stream", [](benchmark::State& state) { stream_benchmark(state, codex_bytes(), handle_codex_event); },
        "the JSON library parsing the same lines", [](benchmark::State& state) { parse_lines(state, codex_bytes()); })
        .both(milliseconds);
    // The delta figures are counters (bytes and deltas sent); the arguments pick the pacing.
    auto unthrottled = [](benchmark::State& state) { delta_bytes(state, 0); };
    bench::anchored(
        "delta bytes, the handlers' pacing", [](benchmark::State& state) { delta_bytes(state, 2); }, "one delta per piece",
        unthrottled)
        .both(milliseconds);
    bench::anchored(
        "delta bytes, one per 70 ms", [](benchmark::State& state) { delta_bytes(state, 1); }, "one delta per piece",
        unthrottled)
        .both(milliseconds);
    bench::anchored("member turn", member_turn, "the same tool started and awaited alone", tool_alone)
        .both([](benchmark::internal::Benchmark* b) {
            // Both arguments are applied to tool_alone too, which ignores them. Fixing the count
            // at 20 bounds runs that each spawn processes and touch git.
            b->Arg(0)->Arg(1)->ArgName("isolated")->Unit(benchmark::kMillisecond)->Iterations(20);
        });
    return 0;
}();

} // namespace
} // namespace velmora

VELMORA_ANCHORED_MAIN()
