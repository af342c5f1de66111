// The local bridge and the crew server, end to end over loopback and pipes, each figure beside
// its anchor from the same run:
//   - the crew server's start-up (process start to its answer to `initialize`, then exit),
//     beside `head -n 1`, the smallest process that reads a line and writes one back;
//   - the idle crew server's proportional set size after `initialize`, beside an idle `cat`;
//   - a crew tool call's round trip (`list_team` through `velmora --mcp-bridge` and the bridge),
//     beside the same request posted to the bridge directly;
//   - the bridge's answer to "/team" while 0 or 100 approval requests wait for the owner, beside
//     the HTTP library alone answering the same reply on loopback;
//   - the application's peak while four callers without a credential post 64 MiB bodies to
//     "/send" at once, and while four send 64 MiB request lines (counter peak_MiB: VmHWM, reset
//     through /proc/self/clear_refs, above the resident size just before; bound_MiB: what it
//     may be), beside the HTTP library alone reading the same requests. The callers run in this
//     process too, each sending from one piece of 64 KiB, so the figure is the application's and
//     a little more.
// Latencies per call are reported as p50/p99 counters in microseconds. Build without the
// sanitizers for figures worth comparing (-DVELMORA_SANITIZE=OFF, a release build type).

#include "anchor/anchored.h"
#include "bridge/bridge_app.h"
#include "db/peak_memory.h"
#include "lib/app_state.h"
#include "runner/approvals.h"
#include "tools/child_process.h"

#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <chrono>
#include <future>
#include <stdexcept>
#include <unistd.h>

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

void report_percentiles(benchmark::State& state, std::vector<double>& microseconds)
{
    if (microseconds.empty())
        return;
    std::sort(microseconds.begin(), microseconds.end());
    auto at = [&](double fraction) {
        return microseconds[std::min(microseconds.size() - 1, static_cast<size_t>(fraction * microseconds.size()))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

double since(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// A process on pipes that answers one line for one line: `velmora --mcp-bridge` speaking for
// `agent` of project t1, or an anchor tool.
class LineProcess {
public:
    explicit LineProcess(SpawnOptions options)
    {
        options.stdin_mode = Stdio::Pipe;
        options.stdout_mode = Stdio::Pipe;
        auto child = spawn(options);
        if (!child.ok())
            throw std::runtime_error(child.error().message);
        m_child.emplace(std::move(child.value()));
    }

    static SpawnOptions crew(testing::BridgeApp& bridge, std::string const& agent)
    {
        SpawnOptions options;
        options.program = VELMORA_BINARY_PATH;
        options.args = { "--mcp-bridge" };
        options.set_env("VELMORA_PORT", std::to_string(bridge.port()));
        options.set_env("VELMORA_TOKEN", bridge.credential("t1", agent));
        options.set_env("VELMORA_TEAM", "t1");
        options.set_env("VELMORA_AGENT", agent);
        options.set_env("VELMORA_V", "3");
        return options;
    }

    static SpawnOptions tool(std::string program, std::vector<std::string> args)
    {
        SpawnOptions options;
        options.program = std::move(program);
        options.args = std::move(args);
        return options;
    }

    /// Sends one message line and reads one answer line.
    std::string exchange(std::string const& line)
    {
        auto message = line + "\n";
        if (::write(m_child->stdin_pipe().get(), message.data(), message.size()) != static_cast<ssize_t>(message.size()))
            throw std::runtime_error("the process's input closed");
        std::string answer;
        char c;
        while (::read(m_child->stdout_pipe().get(), &c, 1) == 1 && c != '\n')
            answer += c;
        return answer;
    }

    /// The process's proportional set size in megabytes.
    double pss_megabytes() const
    {
        std::ifstream rollup("/proc/" + std::to_string(m_child->pid()) + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);) {
            if (line.starts_with("Pss:"))
                return std::stod(line.substr(4)) / 1024.0;
        }
        throw std::runtime_error("no smaps_rollup");
    }

    /// Closes the input and waits for the process to end.
    void finish()
    {
        m_child->stdin_pipe().reset();
        (void)m_child->wait();
    }

private:
    std::optional<Child> m_child;
};

std::string const initialize
    = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})";
std::string const list_team = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_team","arguments":{}}})";

void crew_startup(benchmark::State& state)
{
    testing::BridgeApp bridge;
    bridge.start();
    for (auto _ : state) {
        LineProcess crew(LineProcess::crew(bridge, "alice"));
        benchmark::DoNotOptimize(crew.exchange(initialize));
        crew.finish();
    }
}

void relay_startup(benchmark::State& state)
{
    for (auto _ : state) {
        LineProcess relay(LineProcess::tool("head", { "-n", "1" }));
        benchmark::DoNotOptimize(relay.exchange(initialize));
        relay.finish();
    }
}

// Idle after its first answer, as it waits between a member's tool calls.
void crew_idle_memory(benchmark::State& state)
{
    testing::BridgeApp bridge;
    bridge.start();
    double pss = 0;
    for (auto _ : state) {
        LineProcess crew(LineProcess::crew(bridge, "alice"));
        crew.exchange(initialize);
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pss = crew.pss_megabytes();
        state.ResumeTiming();
        crew.finish();
    }
    state.counters["PSS_MB"] = pss;
}

void cat_idle_memory(benchmark::State& state)
{
    double pss = 0;
    for (auto _ : state) {
        LineProcess cat(LineProcess::tool("cat", {}));
        cat.exchange("ready");
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pss = cat.pss_megabytes();
        state.ResumeTiming();
        cat.finish();
    }
    state.counters["PSS_MB"] = pss;
}

template<typename Call>
void latencies(benchmark::State& state, Call&& call)
{
    std::vector<double> microseconds;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(call());
        microseconds.push_back(since(start));
    }
    report_percentiles(state, microseconds);
}

void crew_tool_call(benchmark::State& state)
{
    testing::BridgeApp bridge;
    bridge.start();
    LineProcess crew(LineProcess::crew(bridge, "alice"));
    crew.exchange(initialize);
    latencies(state, [&] { return crew.exchange(list_team); });
    crew.finish();
}

std::string team_request(testing::BridgeApp& bridge)
{
    return testing::member_request("POST", "/team",
        Json { { "token", bridge.credential("t1", "alice") }, { "team", "t1" }, { "agent", "alice" } }.dump());
}

void bridge_team_request(benchmark::State& state)
{
    testing::BridgeApp bridge;
    bridge.start();
    auto request = team_request(bridge);
    latencies(state, [&] { return testing::raw_exchange(bridge.port(), request); });
}

void team_while_approvals_wait(benchmark::State& state)
{
    testing::BridgeApp bridge;
    bridge.start();
    auto& app_state = *bridge.state();
    auto const waiting = static_cast<size_t>(state.range(0));
    std::vector<std::future<testing::RawReply>> approvals;
    for (size_t i = 0; i < waiting; ++i) {
        approvals.push_back(std::async(std::launch::async, [&bridge] {
            return bridge.post("/approve", "t1", "bob", Json { { "tool", "Bash" }, { "input", { { "command", "ls" } } } });
        }));
    }
    while (list_pending_approvals(app_state).size() < waiting)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    auto request = team_request(bridge);
    latencies(state, [&] { return testing::raw_exchange(bridge.port(), request); });

    for (auto const& pending : list_pending_approvals(app_state))
        answer_approval(app_state, pending["id"], "allow", "");
    for (auto& reply : approvals)
        reply.get();
}

// The HTTP library alone on loopback, answering the bridge's reply to "/team" as a fixed text.
void bare_http_reply(benchmark::State& state)
{
    testing::BridgeApp bridge;
    bridge.start();
    auto request = team_request(bridge);
    auto reply = testing::raw_exchange(bridge.port(), request).body;
    httplib::Server server;
    server.Post("/team", [&](httplib::Request const&, httplib::Response& response) {
        response.set_content(reply, "application/json");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    latencies(state, [&] { return testing::raw_exchange(static_cast<uint16_t>(port), request); });
    server.stop();
    serving.join();
}

constexpr size_t huge_body_bytes = size_t(64) << 20;

// One caller without a credential: announces a 64 MiB body and sends it until the server stops
// taking it, then reads the answer.
testing::RawReply post_huge_body(uint16_t port)
{
    testing::RawConnection connection(port, 600);
    std::string const head = "{\"x\":[";
    std::string const tail = "[]]}";
    std::string piece;
    while (piece.size() < (64u << 10))
        piece += "[],";
    bool taken = connection.send("POST /send HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(huge_body_bytes)
        + "\r\n\r\n" + head);
    size_t sent = head.size();
    for (; taken && sent + piece.size() + tail.size() <= huge_body_bytes; sent += piece.size())
        taken = connection.send(piece);
    if (taken)
        connection.send(std::string(huge_body_bytes - sent - tail.size(), ' ') + tail);
    return connection.read_reply();
}

// One caller without a credential: a request line of 64 MiB, sent until the server stops taking
// it and then ended, so that a server that reads it whole answers too.
testing::RawReply send_huge_request_line(uint16_t port)
{
    testing::RawConnection connection(port, 600);
    std::string const piece(64u << 10, 'a');
    bool taken = connection.send("POST /");
    for (size_t sent = 0; taken && sent < huge_body_bytes; sent += piece.size())
        taken = connection.send(piece);
    if (taken)
        connection.send(" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return connection.read_reply();
}

using HugeCaller = testing::RawReply (*)(uint16_t port);

void four_huge_callers_peak(benchmark::State& state, uint16_t port, HugeCaller caller)
{
    double rise = 0;
    for (auto _ : state) {
        testing::PeakMemory peak;
        std::vector<std::future<testing::RawReply>> callers;
        for (int i = 0; i < 4; ++i)
            callers.push_back(std::async(std::launch::async, caller, port));
        for (auto& caller : callers)
            benchmark::DoNotOptimize(caller.get());
        rise = std::max(rise, peak.rise_mib());
    }
    state.counters["peak_MiB"] = rise;
    state.counters["bound_MiB"] = 32;
}

template<HugeCaller caller>
void bridge_huge_callers(benchmark::State& state)
{
    testing::BridgeApp bridge;
    bridge.start();
    four_huge_callers_peak(state, bridge.port(), caller);
}

// The HTTP library alone with its own defaults, which reads every body, and every line, whole
// before answering.
template<HugeCaller caller>
void bare_http_huge_callers(benchmark::State& state)
{
    httplib::Server server;
    server.Post("/send", [](httplib::Request const&, httplib::Response& response) {
        response.set_content(R"({"ok":false,"text":"unauthorized"})", "text/plain; charset=UTF-8");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    four_huge_callers_peak(state, static_cast<uint16_t>(port), caller);
    server.stop();
    serving.join();
}

auto const registered = [] {
    auto milliseconds = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); };
    auto microseconds = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond)->UseRealTime(); };
    bench::anchored("crew server start-up to initialize", crew_startup, "head -n 1 answering the same line", relay_startup)
        .both(milliseconds);
    bench::anchored("crew server idle", crew_idle_memory, "cat idle", cat_idle_memory)
        .both([](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5); });
    bench::anchored("crew tool call round trip", crew_tool_call, "the same request posted to the bridge directly",
        bridge_team_request)
        .both(microseconds);
    bench::anchored("/team while approvals wait", team_while_approvals_wait,
        "the HTTP library alone answering the same reply", bare_http_reply)
        .both([](benchmark::internal::Benchmark* b) { b->Arg(0)->Arg(100)->ArgName("waiting")->Unit(benchmark::kMicrosecond)->UseRealTime(); });
    auto three_runs = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3); };
    bench::anchored("4 unauthenticated 64 MiB bodies at once to /send", bridge_huge_callers<post_huge_body>,
        "the HTTP library alone reading them whole", bare_http_huge_callers<post_huge_body>)
        .both(three_runs);
    bench::anchored("4 unauthenticated 64 MiB request lines at once", bridge_huge_callers<send_huge_request_line>,
        "the HTTP library alone reading them whole", bare_http_huge_callers<send_huge_request_line>)
        .both(three_runs);
    return 0;
}();

} // namespace
} // namespace velmora

VELMORA_ANCHORED_MAIN()
