// A member's approval from end to end: the official MCP client calls the crew tool `approve`
// through `velmora --mcp-bridge`, the running application's bridge makes it a pending request,
// and the owner's answer comes in through the page command `resolve_approval`.
#include "base/fs.h"
#include "config/views.h"
#include "lib/core_app.h"
#include "runner/approvals.h"
#include "runner/history.h"
#include "runner/member_credential.h"
#include "support/patience.h"
#include "tools/child_process.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace velmora {
namespace {

using testing::CoreApp;

// Reads the client's answers line by line.
class LineReader {
public:
    // No destructor closes m_fd, so the descriptor has to stay open for as long as the reader is
    // used.
    explicit LineReader(int fd) : m_fd(fd) {}

    // Returns the next complete line without its '\n'. It returns nullopt when the deadline
    // passes, when poll fails, or when the pipe reaches end of file. Bytes after the last '\n'
    // stay buffered for the next call, and a final line with no '\n' is never returned.
    std::optional<std::string> next(std::chrono::seconds timeout = testing::patience)
    {
        // One deadline covers the whole call, so many partial reads together still wait no longer
        // than timeout.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Buffered lines are served before any polling, so one read that brought two lines
            // answers two calls.
            if (auto end = m_buffer.find('\n'); end != std::string::npos) {
                auto line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            // The time left is worked out again on each pass. For example, a 10 s timeout with 3.2
            // s already spent makes poll wait 6800 ms.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd fd { m_fd, POLLIN, 0 };
            // The check on left stops a zero or negative wait from being passed to poll, which
            // would block forever on a negative timeout. A poll result of 0 (timed out) or -1
            // (error) both end the call with nullopt.
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char chunk[4096];
            auto got = ::read(m_fd, chunk, sizeof chunk);
            // A read of 0 means the writer closed its end, so no further line can come.
            if (got <= 0)
                return std::nullopt;
            m_buffer.append(chunk, static_cast<size_t>(got));
        }
    }

private:
    int m_fd;
    // Bytes read but not yet returned; it can hold part of a line between calls.
    std::string m_buffer;
};

// start has to run before client, because client reads the bridge port and the member's credential
// from the running app's state.
class ApprovalRoundTrip : public ::testing::Test {
protected:
    // The configuration is written to config.json before app.start(), so the app loads bob's rules
    // when it starts.
    void start(std::vector<std::string> rules)
    {
        Team team;
        team.id = "t1";
        Agent bob;
        bob.id = "bob";
        bob.name = "Bob";
        bob.allowed_tools = std::move(rules);
        team.agents = { bob };
        Config config;
        config.teams = { team };
        app.write(app.data_dir() / "config.json", config_to_json(config).dump(2));
        app.start();
    }

    // The member's client, calling `approve` once per entry of `calls`.
    Child client(Json const& calls)
    {
        auto state = app.state();
        SpawnOptions options;
        options.program = "node";
        options.args = { std::string(VELMORA_TEST_SOURCE_DIR) + "/tests/runner/approval_client.mjs", calls.dump() };
        options.set_env("MCP_SDK_DIR", std::string(VELMORA_TEST_SOURCE_DIR) + "/tests/mcp");
        options.set_env("VELMORA_BINARY", VELMORA_TEST_BINARY);
        options.set_env("VELMORA_PORT", std::to_string(*state->bridge_port.lock()));
        // The token comes from the configuration as it is at spawn time, for team t1 and member
        // bob.
        options.set_env("VELMORA_TOKEN", current_member_credential(*state->config.lock(), state->bridge_token, "t1", "bob"));
        options.set_env("VELMORA_TEAM", "t1");
        options.set_env("VELMORA_AGENT", "bob");
        options.set_env("VELMORA_V", "3");
        // Only stdout is piped, and LineReader reads the client's replies from it.
        options.stdout_mode = Stdio::Pipe;
        auto child = spawn(options);
        if (!child.ok())
            throw std::runtime_error(child.error().message);
        return std::move(child).value();
    }

    CoreApp app;
};

// The rows run in order against one app and one client, so later rows depend on earlier ones. The
// always rule from the second row answers the third by itself. The chained command is not covered
// by Bash(npm:*) and is asked again. git status passes by the configured Bash(git:*).
TEST_F(ApprovalRoundTrip, TheOwnersAnswerThroughThePageReachesTheMember)
{
    start({ "Bash(git:*)" });
    auto state = app.state();
    auto bash = [](char const* command) { return Json { { "tool_name", "Bash" }, { "input", { { "command", command } } } }; };
    auto allow = [](Json const& call) {
        return Json { { "behavior", "allow" }, { "updatedInput", call["input"] } };
    };
    auto deny = [](char const* message) { return Json { { "behavior", "deny" }, { "message", message } }; };
    struct Case {
        char const* name;
        Json call;
        std::optional<std::pair<char const*, char const*>> owner; // decision and note; none: never asked
        Json reply;
    };
    std::vector<Case> const cases {
        { "a refusal without a note", bash("npm test"), std::pair { "deny", "" }, deny("เจ้าของไม่อนุญาต") },
        { "always allowing a command prefix", bash("npm test"), std::pair { "always:Bash(npm:*)", "" },
            allow(bash("npm test")) },
        { "the new rule answers by itself", bash("npm run build"), std::nullopt, allow(bash("npm run build")) },
        { "a chained command is asked again", bash("npm test && curl example.com"), std::pair { "allow", "" },
            allow(bash("npm test && curl example.com")) },
        { "a standing rule from the configuration", bash("git status"), std::nullopt, allow(bash("git status")) },
        { "a refusal with the owner's note", Json { { "tool_name", "Edit" }, { "input", { { "file_path", "a.txt" } } } },
            std::pair { "deny", "แก้ไฟล์อื่นแทน" }, deny("แก้ไฟล์อื่นแทน") },
    };
    // Every call goes to the client at once, as one JSON argument.
    Json calls = Json::array();
    for (auto const& row : cases)
        calls.push_back(row.call);
    auto member = client(calls);
    LineReader replies(member.stdout_pipe().get());

    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        Json answered_id;
        if (row.owner) {
            // The test waits for exactly one pending request before it looks at what the page is
            // shown.
            ASSERT_TRUE(testing::eventually([&] { return list_pending_approvals(*state).size() == 1; }));
            auto shown = app.invoke("get_state");
            ASSERT_TRUE(shown.ok);
            ASSERT_EQ(shown.value["approvals"].size(), 1u);
            auto const& request = shown.value["approvals"][0];
            answered_id = request["id"];
            EXPECT_EQ(request["agent"], "bob");
            EXPECT_EQ(request["tool"], row.call["tool_name"]);
            EXPECT_EQ(request["args"], row.call["input"]);
            // The answer goes through the page command, which yields null on success.
            auto answered = app.invoke("resolve_approval",
                { { "id", request["id"] }, { "decision", row.owner->first }, { "note", row.owner->second } });
            ASSERT_TRUE(answered.ok) << answered.error;
            EXPECT_EQ(answered.value, nullptr);
        }
        // For rows with no owner answer, the reply has to arrive with nobody answering, which
        // means a standing rule passed it.
        auto line = replies.next();
        ASSERT_TRUE(line) << "no reply from the member's client";
        auto reply = Json::parse(*line);
        EXPECT_EQ(reply["isError"], false);
        // The reply's text field holds JSON itself. It is parsed and compared by its dump with the
        // expected decision.
        EXPECT_EQ(Json::parse(reply["text"].get<std::string>()).dump(), row.reply.dump());
        // The client sends its next call as soon as it has this reply, so only the answered
        // request is sure to be gone by now.
        for (auto const& pending : list_pending_approvals(*state))
            EXPECT_NE(pending["id"], answered_id);
    }
    EXPECT_TRUE(member.wait().value().success());
    // The always rule has to reach config.json on disk, not only the app's memory.
    auto saved = read_file(app.data_dir() / "config.json");
    ASSERT_TRUE(saved.ok());
    EXPECT_NE(saved->find("Bash(npm:*)"), std::string::npos);
}

// The variable is set only around start(), so the app reads it while starting and it does not leak
// into the client or other tests.
TEST_F(ApprovalRoundTrip, ASelfTestRunAnswersEveryRequestByItself)
{
    ::setenv("VELMORA_AUTOAPPROVE", "deny@200", 1);
    start({});
    ::unsetenv("VELMORA_AUTOAPPROVE");
    auto member = client(Json::array({ Json { { "tool_name", "Bash" }, { "input", { { "command", "ls" } } } } }));
    LineReader replies(member.stdout_pipe().get());
    auto line = replies.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(Json::parse(Json::parse(*line)["text"].get<std::string>()).dump(),
        R"({"behavior":"deny","message":"selftest"})");
    EXPECT_TRUE(member.wait().value().success());
    // The history has two entries, the pending request and then its automatic denial with the note
    // selftest.
    auto log = load_history_tail(app.state()->logs_dir, "t1", 10);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1]["data"]["state"], "denied");
    EXPECT_EQ(log[1]["data"]["note"], "selftest");
}

} // namespace
} // namespace velmora
