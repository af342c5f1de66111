// Member turns through the real provider tools (pinned in tests/cli), each talking to a loopback
// stand-in of its model service that plays a scripted conversation: text and thinking, a shell
// command, and a call of the crew tool served by this program's own `--mcp-bridge` mode, which
// reaches a loopback stand-in of the application's bridge.
#include "turn_fixture.h"

#include "runner/member_credential.h"
#include "tools/child_process.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace velmora::testing {
namespace {

std::filesystem::path cli(std::string const& name)
{
    return source_dir() / "tests" / "cli" / "node_modules" / ".bin" / name;
}

/// The application's bridge as the crew server sees it: records every request and answers ok.
class BridgeStandIn {
public:
    BridgeStandIn()
    {
        m_server.Post(".*", [this](httplib::Request const& request, httplib::Response& response) {
            {
                std::lock_guard guard(m_mutex);
                m_requests.push_back(Json { { "path", request.path }, { "body", Json::parse(request.body, nullptr, false) } });
            }
            response.set_content(R"({"ok":true,"text":"delivered"})", "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // A stop before the server runs would be lost and leave the thread listening for ever.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~BridgeStandIn()
    {
        m_server.stop();
        m_thread.join();
    }
    uint16_t port() const { return static_cast<uint16_t>(m_port); }
    std::vector<Json> requests()
    {
        std::lock_guard guard(m_mutex);
        return m_requests;
    }

private:
    httplib::Server m_server;
    int m_port { 0 };
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Json> m_requests;
};

/// A scripted model service on a loopback port, run by Node.
class ModelStub {
public:
    ModelStub(std::string const& stub, std::filesystem::path const& script, std::filesystem::path const& requests)
    {
        SpawnOptions options;
        options.program = "node";
        options.args = { (source_dir() / "tests" / "cli" / "stubs" / stub).string(), script.string(), requests.string() };
        options.stdout_mode = Stdio::Pipe;
        auto child = spawn(options);
        if (!child.ok())
            throw std::runtime_error("node: " + child.error().message);
        m_child.emplace(std::move(child.value()));
        std::string line;
        char c;
        while (::read(m_child->stdout_pipe().get(), &c, 1) == 1 && c != '\n')
            line += c;
        m_port = line;
    }
    ~ModelStub() { (void)m_child->terminate_and_wait(std::chrono::seconds(2)); }
    std::string url() const { return "http://127.0.0.1:" + m_port; }

private:
    std::optional<Child> m_child;
    std::string m_port;
};

std::vector<Json> read_json_lines(std::filesystem::path const& path)
{
    std::vector<Json> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(Json::parse(line));
    return lines;
}

// The logged entries of the turn as [kind, text], usage texts left out of the comparison.
Json turn_summary(TurnFixture& fixture)
{
    Json summary = Json::array();
    for (auto const& entry : fixture.log()) {
        if (entry["kind"] != "prompt")
            summary.push_back(Json::array({ entry["kind"], entry["text"] }));
    }
    return summary;
}

/// Sets environment variables for the tools this test starts, restoring them afterwards.
class ScopedEnvironment {
public:
    void set(std::string const& name, std::string const& value)
    {
        char const* old = std::getenv(name.c_str());
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            it->second ? ::setenv(it->first.c_str(), it->second->c_str(), 1) : ::unsetenv(it->first.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

class RealCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(cli("claude")) || !std::filesystem::exists(cli("codex"))) {
            if (std::getenv("CI"))
                FAIL() << "the provider tools are not installed: run scripts/install-deps.sh";
            GTEST_SKIP() << "the provider tools are not installed: run scripts/install-deps.sh";
        }
        char const* binary = std::getenv("VELMORA_BINARY");
        ASSERT_TRUE(binary) << "VELMORA_BINARY names the velmora executable";
        // The crew server is this program itself; a wrapper notes what reached it and who
        // started it before handing over.
        auto seen = fixture.dir() / "crew";
        fixture.state().exe_path = fixture.script("crew-server",
            "env > '" + seen.string() + ".env'\n"
            "cat /proc/$PPID/cmdline > '" + seen.string() + ".parent'\n"
            "exec '" + std::string(binary) + "' \"$@\"").string();
        *fixture.state().bridge_port.lock() = bridge.port();
        Agent lead;
        lead.id = "m0";
        lead.name = "Lead";
        fixture.team().agents.push_back(lead);
        fixture.team().boss_id = "m0";
        // The tools run their shell commands in login shells: keep this machine's own shell
        // start-up files (slow, and not ours) out of them.
        auto home = fixture.dir() / "home";
        std::filesystem::create_directories(home);
        environment.set("HOME", home.string());
        // The application's own settings, which lead to the page host's token, must not reach
        // the member's tool or anything it starts.
        environment.set("VELMORA_PAGE_ADDRESS_FILE", (fixture.dir() / "page-address").string());
        environment.set("VELMORA_DATA_DIR", fixture.dir().string());
    }

    std::filesystem::path write_script(std::string const& text)
    {
        auto path = fixture.dir() / "conversation.json";
        std::ofstream(path) << text;
        return path;
    }

    void expect_crew_call_delivered()
    {
        auto requests = bridge.requests();
        ASSERT_EQ(requests.size(), 1u) << Json(requests).dump() << fixture.log_summary().dump();
        EXPECT_EQ(requests[0]["path"], "/send");
        auto const& body = requests[0]["body"];
        EXPECT_EQ(body["token"], current_member_credential(*fixture.state().config.lock(), fixture.state().bridge_token, "t1", "m1"));
        EXPECT_EQ(body["team"], "t1");
        EXPECT_EQ(body["agent"], "m1");
        EXPECT_EQ(body["to"], "boss");
        EXPECT_EQ(body["text"], "งานเสร็จแล้ว");

        // The member process started the crew server; its command line holds no secret.
        auto parent = fixture.recorded("crew.parent");
        ASSERT_FALSE(parent.empty());
        EXPECT_EQ(parent.find(body["token"].get<std::string>()), std::string::npos);
        EXPECT_EQ(parent.find(fixture.state().bridge_token), std::string::npos);
        auto environment = fixture.recorded("crew.env");
        EXPECT_NE(environment.find("VELMORA_TEAM=t1\n"), std::string::npos);
        EXPECT_NE(environment.find("VELMORA_AGENT=m1\n"), std::string::npos);
        EXPECT_NE(environment.find("VELMORA_V=3\n"), std::string::npos);
        EXPECT_NE(environment.find("VELMORA_PORT=" + std::to_string(bridge.port()) + "\n"), std::string::npos);
        EXPECT_EQ(environment.find("VELMORA_PAGE_ADDRESS_FILE="), std::string::npos);
        EXPECT_EQ(environment.find("VELMORA_DATA_DIR="), std::string::npos);
    }

    TurnFixture fixture;
    BridgeStandIn bridge;
    ScopedEnvironment environment;
};

TEST_F(RealCli, ClaudeRunsAScriptedTurn)
{
    auto script = write_script(R"([
        [{"type":"thinking","thinking":"Let me look around first."},{"type":"text","text":"I will run a command."},
         {"type":"tool_use","name":"Bash","input":{"command":"echo shell-ok > shell_done.txt && cat shell_done.txt","description":"write a marker"}}],
        [{"type":"tool_use","name":"ToolSearch","input":{"query":"select:mcp__crew__message_teammate","max_results":1}}],
        [{"type":"tool_use","name":"mcp__crew__message_teammate","input":{"to":"boss","text":"งานเสร็จแล้ว"}}],
        [{"type":"text","text":"เสร็จเรียบร้อย: all done."}]
    ])");
    ModelStub model("anthropic_stub.mjs", script, fixture.dir() / "requests.jsonl");
    environment.set("ANTHROPIC_BASE_URL", model.url());
    environment.set("ANTHROPIC_API_KEY", "sk-loopback");
    {
        auto config = fixture.state().config.lock();
        config->settings.claude_path = cli("claude").string();
        config->settings.accounts = { Account { "acct", "claude", "test", (fixture.dir() / "claude-home").string() } };
    }
    fixture.member().model = "claude-sonnet-4-5";
    fixture.member().allowed_tools = { "Bash" };

    auto outcome = fixture.run({ from_owner("เขียนไฟล์ทดสอบ") }, false, "acct");

    EXPECT_EQ(outcome.kind, TurnOutcome::Kind::Done) << outcome.message;
    EXPECT_TRUE(outcome.produced_output);
    EXPECT_EQ(turn_summary(fixture), Json::parse(R"j([["thinking","Let me look around first."],["text","I will run a command."],
        ["tool","Bash"],["tool_result","shell-ok"],["text","เสร็จเรียบร้อย: all done."],["usage",""]])j"));
    EXPECT_EQ(fixture.recorded("project/shell_done.txt"), "shell-ok\n");
    expect_crew_call_delivered();

    // The model saw our system prompt and the owner's message.
    auto requests = read_json_lines(fixture.dir() / "requests.jsonl");
    auto first = std::find_if(requests.begin(), requests.end(), [](Json const& r) { return r["body"].is_object() && r["body"].contains("tools"); });
    ASSERT_NE(first, requests.end());
    EXPECT_NE(first->dump().find("คุณคือ \\\"Dev\\\""), std::string::npos);
    EXPECT_NE(first->dump().find("เขียนไฟล์ทดสอบ"), std::string::npos);

    // The session is kept for the next turn, under the account it belongs to.
    auto member = fixture.state().config.lock()->teams.front().agents.front();
    EXPECT_FALSE(member.session_id.empty());
    EXPECT_EQ(member.session_account, "acct");
    EXPECT_TRUE(std::filesystem::is_directory(fixture.dir() / "claude-home"));
}

TEST_F(RealCli, CodexRunsAScriptedTurn)
{
    auto script = write_script(R"([
        [{"type":"reasoning","text":"Let me look around first."},{"type":"message","text":"I will run a command."},
         {"type":"function_call","name":"exec_command","arguments":{"cmd":"echo shell-ok > shell_done.txt && cat shell_done.txt"}}],
        [{"type":"function_call","name":"message_teammate","namespace":"mcp__crew","arguments":{"to":"boss","text":"งานเสร็จแล้ว"}}],
        [{"type":"message","text":"เสร็จเรียบร้อย: all done."}]
    ])");
    ModelStub model("openai_stub.mjs", script, fixture.dir() / "requests.jsonl");
    auto home = fixture.dir() / "codex-home";
    std::filesystem::create_directories(home);
    std::ofstream(home / "config.toml") << "model_provider = \"loopback\"\n[model_providers.loopback]\nname = \"loopback\"\n"
                                        << "base_url = \"" << model.url() << "/v1\"\nwire_api = \"responses\"\n"
                                        // A sanitizer build of the crew server starts slowly on a
                                        // busy machine; codex would otherwise go on without it.
                                        << "[mcp_servers.crew]\nstartup_timeout_sec = 120\n";
    {
        auto config = fixture.state().config.lock();
        config->settings.codex_path = cli("codex").string();
        config->settings.accounts = { Account { "acct", "codex", "test", home.string() } };
    }
    fixture.member().provider = Provider::Codex;
    fixture.member().model = "gpt-5.5";
    // The workspace sandbox needs kernel features a CI container may lack.
    fixture.member().permission = "danger-full-access";

    auto outcome = fixture.run({ from_owner("เขียนไฟล์ทดสอบ") }, false, "acct");

    EXPECT_EQ(outcome.kind, TurnOutcome::Kind::Done) << outcome.message;
    EXPECT_TRUE(outcome.produced_output);
    EXPECT_EQ(turn_summary(fixture), Json::parse(R"j([["thinking","Let me look around first."],["text","I will run a command."],
        ["tool","shell"],["tool_result","shell-ok\n"],["text","เสร็จเรียบร้อย: all done."],["usage",""]])j"));
    EXPECT_EQ(fixture.recorded("project/shell_done.txt"), "shell-ok\n");
    expect_crew_call_delivered();

    auto requests = read_json_lines(fixture.dir() / "requests.jsonl");
    ASSERT_FALSE(requests.empty());
    auto const& input = requests.front()["body"].dump();
    EXPECT_NE(input.find("คุณคือ \\\"Dev\\\""), std::string::npos) << "codex gets the system prompt ahead of the message";
    EXPECT_NE(input.find("---\\n\\nเขียนไฟล์ทดสอบ"), std::string::npos);
    auto member = fixture.state().config.lock()->teams.front().agents.front();
    EXPECT_FALSE(member.session_id.empty());
    EXPECT_EQ(member.session_account, "acct");
}

} // namespace
} // namespace velmora::testing
