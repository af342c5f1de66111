// One member's real `claude` tool (pinned in tests/cli) talking to a loopback stand-in of its
// model service: its call of the crew tool `message_teammate` goes through `velmora
// --mcp-bridge` and the application's real bridge to the teammate, who is woken by it.
#include "bridge_app.h"
#include "lib/app_state.h"
#include "support/patience.h"
#include "tools/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

namespace velmora {
namespace {

using testing::BridgeApp;
using testing::eventually;

std::filesystem::path source_dir()
{
    char const* source = std::getenv("VELMORA_SOURCE_DIR");
    return source ? source : ".";
}

std::filesystem::path claude_cli()
{
    return source_dir() / "tests" / "cli" / "node_modules" / ".bin" / "claude";
}

/// The scripted model service of tests/cli, on a loopback port chosen by the system.
class ModelStub {
public:
    ModelStub(std::filesystem::path const& script, std::filesystem::path const& requests)
    {
        SpawnOptions options;
        options.program = "node";
        options.args = { (source_dir() / "tests" / "cli" / "stubs" / "anthropic_stub.mjs").string(), script.string(),
            requests.string() };
        options.stdout_mode = Stdio::Pipe;
        auto child = spawn(options);
        if (!child.ok())
            throw std::runtime_error("node: " + child.error().message);
        m_child.emplace(std::move(child.value()));
        char c;
        while (::read(m_child->stdout_pipe().get(), &c, 1) == 1 && c != '\n')
            m_port += c;
    }
    ~ModelStub() { (void)m_child->terminate_and_wait(std::chrono::seconds(2)); }
    std::string url() const { return "http://127.0.0.1:" + m_port; }

private:
    std::optional<Child> m_child;
    std::string m_port;
};

std::vector<Json> log_of(AppState& state)
{
    return testing::team_log_lines(state, "t1");
}


TEST(CrewWithClaude, AMembersMessageReachesTheTeammateWhoWakesUp)
{
    if (!std::filesystem::exists(claude_cli())) {
        if (std::getenv("CI"))
            FAIL() << "the provider tools are not installed: run scripts/install-deps.sh";
        GTEST_SKIP() << "the provider tools are not installed: run scripts/install-deps.sh";
    }
    char const* velmora = std::getenv("VELMORA_BINARY");
    ASSERT_TRUE(velmora) << "VELMORA_BINARY names the velmora executable";

    BridgeApp bridge;
    auto const work = bridge.project().parent_path();
    // Both members play the same script; the limit of one hop holds bob's own message back, so
    // the exchange ends after his turn.
    std::ofstream(work / "conversation.json") << R"([
        [{"type":"tool_use","name":"ToolSearch","input":{"query":"select:mcp__crew__message_teammate","max_results":1}}],
        [{"type":"tool_use","name":"mcp__crew__message_teammate","input":{"to":"bob","text":"ช่วยตรวจงานด้วย"}}],
        [{"type":"text","text":"ส่งแล้ว"}]
    ])";
    ModelStub model(work / "conversation.json", work / "requests.jsonl");
    ::setenv("ANTHROPIC_BASE_URL", model.url().c_str(), 1);
    ::setenv("ANTHROPIC_API_KEY", "sk-loopback", 1);
    auto& config = bridge.config();
    config["teams"][0]["max_hops"] = 1;
    config["teams"][0]["agents"][0]["model"] = "claude-sonnet-4-5";
    config["teams"][0]["agents"][1]["model"] = "claude-sonnet-4-5";
    config["settings"] = { { "claude_path", claude_cli().string() },
        { "accounts", { { { "id", "acct" }, { "provider", "claude" }, { "name", "test" }, { "home", (work / "claude-home").string() } } } },
        { "active_claude", "acct" } };
    bridge.start(BridgeApp::Turns::Run);
    auto state = bridge.state();
    // Members start this program's own binary as their crew server.
    state->exe_path = velmora;

    auto sent = bridge.core().invoke("send_user",
        { { "team", "t1" }, { "agent", "alice" }, { "text", "บอก bob ให้ตรวจงาน" }, { "attachments", Json::array() } });
    ASSERT_TRUE(sent.ok) << sent.error;

    auto find = [&](std::function<bool(Json const&)> const& match) -> std::optional<Json> {
        for (auto const& entry : log_of(*state)) {
            if (match(entry))
                return entry;
        }
        return std::nullopt;
    };
    auto bob_prompt = [](Json const& e) { return e["kind"] == "prompt" && e["agent"] == "bob"; };
    ASSERT_TRUE(eventually([&] { return find(bob_prompt).has_value(); }, std::chrono::seconds(120)))
        << Json(log_of(*state)).dump(2);

    auto message = find([](Json const& e) { return e["kind"] == "msg"; });
    ASSERT_TRUE(message);
    EXPECT_EQ(message->value("agent", ""), "alice");
    EXPECT_EQ(message->value("text", ""), "ช่วยตรวจงานด้วย");
    EXPECT_EQ((*message)["data"]["from"], "alice");
    EXPECT_EQ((*message)["data"]["to"], "bob");
    // Bob woke with alice's message in his prompt.
    EXPECT_TRUE(find([](Json const& e) { return e["kind"] == "status" && e["agent"] == "bob" && e["data"]["running"] == true; }));
    EXPECT_NE(find(bob_prompt)->value("text", "").find("ช่วยตรวจงานด้วย"), std::string::npos);

    // Let both turns end before the application shuts down.
    EXPECT_TRUE(eventually([&] {
        auto runs = state->member_runs.lock();
        return !(*runs)[member_key("t1", "alice")].running && !(*runs)[member_key("t1", "bob")].running;
    }, std::chrono::seconds(120)));
}

} // namespace
} // namespace velmora
