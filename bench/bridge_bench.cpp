// The local bridge and the crew server, end to end over loopback and pipes:
//   - the crew server's start-up (process start to its answer to `initialize`, then exit);
//   - a crew tool call's round trip (`list_team` through `velmora --mcp-bridge` and the bridge);
//   - the bridge's answer to "/team" while 100 approval requests wait for the owner.
// Latencies per call are reported as p50/p99 counters in microseconds. Build without the
// sanitizers for figures worth comparing (-DVELMORA_SANITIZE=OFF, a release build type).

#include "bridge/bridge_app.h"
#include "lib/app_state.h"
#include "runner/approvals.h"
#include "tools/child_process.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

/// `velmora --mcp-bridge` on pipes, speaking for `agent` of project t1.
class CrewProcess {
public:
    CrewProcess(testing::BridgeApp& bridge, std::string const& agent)
    {
        SpawnOptions options;
        options.program = VELMORA_BINARY_PATH;
        options.args = { "--mcp-bridge" };
        options.stdin_mode = Stdio::Pipe;
        options.stdout_mode = Stdio::Pipe;
        options.set_env("VELMORA_PORT", std::to_string(bridge.port()));
        options.set_env("VELMORA_TOKEN", bridge.credential("t1", agent));
        options.set_env("VELMORA_TEAM", "t1");
        options.set_env("VELMORA_AGENT", agent);
        options.set_env("VELMORA_V", "3");
        auto child = spawn(options);
        if (!child.ok())
            throw std::runtime_error(child.error().message);
        m_child.emplace(std::move(child.value()));
    }

    /// Sends one message line and reads one answer line.
    std::string exchange(std::string const& line)
    {
        auto message = line + "\n";
        if (::write(m_child->stdin_pipe().get(), message.data(), message.size()) != static_cast<ssize_t>(message.size()))
            throw std::runtime_error("crew server input closed");
        std::string answer;
        char c;
        while (::read(m_child->stdout_pipe().get(), &c, 1) == 1 && c != '\n')
            answer += c;
        return answer;
    }

    /// Closes the input and waits for the server to end.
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

void BM_CrewServerStartup(benchmark::State& state)
{
    testing::BridgeApp bridge;
    bridge.start();
    for (auto _ : state) {
        CrewProcess crew(bridge, "alice");
        benchmark::DoNotOptimize(crew.exchange(initialize));
        crew.finish();
    }
}
BENCHMARK(BM_CrewServerStartup)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CrewToolCallRoundTrip(benchmark::State& state)
{
    testing::BridgeApp bridge;
    bridge.start();
    CrewProcess crew(bridge, "alice");
    crew.exchange(initialize);
    std::vector<double> latencies;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(crew.exchange(list_team));
        latencies.push_back(since(start));
    }
    crew.finish();
    report_percentiles(state, latencies);
}
BENCHMARK(BM_CrewToolCallRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_TeamWhileApprovalsWait(benchmark::State& state)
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

    auto request = testing::member_request("POST", "/team",
        Json { { "token", bridge.credential("t1", "alice") }, { "team", "t1" }, { "agent", "alice" } }.dump());
    std::vector<double> latencies;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(testing::raw_exchange(bridge.port(), request));
        latencies.push_back(since(start));
    }
    report_percentiles(state, latencies);

    for (auto const& pending : list_pending_approvals(app_state))
        answer_approval(app_state, pending["id"], "allow", "");
    for (auto& reply : approvals)
        reply.get();
}
BENCHMARK(BM_TeamWhileApprovalsWait)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
