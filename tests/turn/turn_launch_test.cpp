/*
 * Tests how one member turn launches its provider tool. Each test builds its own TurnFixture,
 * writes a shell script through the fixture and points the Claude or Codex path setting at it. It
 * then runs one turn and checks three things: the TurnOutcome, the project log, and the files the
 * script recorded in the temporary folder. The cases cover replaying recorded JSON streams, cost
 * counting across resumed sessions, how exit codes, signals and standard error are turned into
 * outcomes, pipes that could fill or deadlock, where the member credential may appear, and ending
 * the tool's whole process group. A fresh fixture per case keeps folders, configuration and member
 * records from leaking between cases.
 */
#include "turn_fixture.h"

#include "runner/member_credential.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace velmora::testing {
namespace {

using Kind = TurnOutcome::Kind;

// Everything logged after the turn's `prompt` entry, as [kind, text].
Json logged_after_prompt(TurnFixture& fixture)
{
    // log_summary yields [kind, text] pairs oldest first. Everything up to and including the first
    // "prompt" entry is dropped, because that entry's text varies with the batch.
    auto summary = fixture.log_summary();
    Json after = Json::array();
    bool seen = false;
    for (auto const& entry : summary) {
        if (seen)
            after.push_back(entry);
        // seen is updated after the push, so the first prompt entry itself is never copied, while
        // any later "prompt" entry would be.
        seen = seen || entry[0] == "prompt";
    }
    // A missing prompt fails the test but still returns the (empty) array, so the caller's
    // comparison also reports what was logged.
    EXPECT_TRUE(seen) << summary.dump();
    return after;
}

std::string quoted_path(std::filesystem::path const& path)
{
    // The single quotes keep a path with spaces as one word when it is pasted into a script body.
    return "'" + path.string() + "'";
}

// One recorded stream to replay, with the outcome and log entries the turn must produce from it.
struct ReplayCase {
    std::string fixture;
    Provider provider;
    std::string ending; // shell lines after the stream is printed
    Kind kind;
    std::string message;
    // Expected outcome.resets_at; only the Claude usage-limit stream carries one.
    std::optional<int64_t> resets_at;
    // Parsed before comparing, so the line breaks inside the raw strings do not matter.
    std::string logged; // JSON array of [kind, text]
};

TEST(MemberLaunch, RecordedStreamsBecomeLogEntriesAndOutcomes)
{
    // codex_turn_failed exits 1 yet is expected as Done with only its error entries.
    // codex_non_utf8 is expected to keep only the text after its invalid bytes.
    std::vector<ReplayCase> cases = {
        { "claude_scripted_turn.jsonl", Provider::Claude, "exit 0", Kind::Done, "", std::nullopt,
            R"j([["thinking","Let me look around first."],["text","I will run a command."],["tool","Bash"],
                ["tool_result","shell-ok"],["text","เสร็จเรียบร้อย: all done."],["usage",""]])j" },
        { "claude_usage_limit.jsonl", Provider::Claude, "exit 1", Kind::Limited, "Claude: ใช้โควต้าครบแล้ว (five_hour)",
            1893456000000, "[]" },
        { "claude_sub_agent.jsonl", Provider::Claude, "exit 0", Kind::Done, "", std::nullopt,
            R"j([["text","Let me ask a helper."],["tool","Task"],["tool","Glob"],["tool_result","config.json"],
                ["tool_result","Found config.json"],["text","The config is config.json."],["usage",""]])j" },
        { "claude_plan.jsonl", Provider::Claude, "exit 0", Kind::Done, "", std::nullopt,
            R"j([["tool","TodoWrite"],["todo",""],["tool_result","Todos have been modified successfully"],["tool","TaskCreate"],
                ["tool_result","Task #3 created successfully: add tests"],["todo",""],["tool","TaskUpdate"],["todo",""],
                ["summary","Bug fixed, tests added"],["usage",""]])j" },
        { "codex_scripted_turn.jsonl", Provider::Codex, "exit 0", Kind::Done, "", std::nullopt,
            R"j([["error","Model metadata for `gpt-5.1-codex` not found. Defaulting to fallback metadata; this can degrade performance and cause issues."],
                ["thinking","Let me look around first."],["text","I will run a command."],
                ["tool","shell"],["tool_result","shell-ok\n"],["text","เสร็จเรียบร้อย: all done."],["usage",""]])j" },
        { "codex_turn_failed.jsonl", Provider::Codex, "exit 1", Kind::Done, "", std::nullopt,
            R"j([["error","Reconnecting... 1/5 (stream disconnected before completion)"],
                ["error","stream disconnected before completion"]])j" },
        { "codex_usage_limit.jsonl", Provider::Codex, "exit 1", Kind::Limited,
            "You've hit your usage limit. Upgrade to Pro or try again later.", std::nullopt, R"j([["text","Starting."]])j" },
        { "codex_plan_and_tools.jsonl", Provider::Codex, "exit 0", Kind::Done, "", std::nullopt,
            R"j([["todo",""],["thinking","**Inspecting** the repository"],["tool","web_search"],["tool_result",""],["todo",""],
                ["tool","docs.lookup"],["tool_result","pipe(7)"],["tool","edit"],["tool_result",""],["tool","shell"],
                ["tool_result","1 test failed\n"],["text","Patched; one test still fails."],["usage",""]])j" },
        { "codex_non_utf8.jsonl", Provider::Codex, "exit 0", Kind::Done, "", std::nullopt,
            R"j([["text","after the bad bytes"],["usage",""]])j" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.fixture);
        TurnFixture fixture;
        // The script prints the recorded stream unchanged on standard output, then runs the case's
        // ending, which sets the exit status.
        auto tool = fixture.fake_tool("tool", "cat " + quoted_path(stream_fixture(c.fixture)) + "\n" + c.ending);
        fixture.member().provider = c.provider;
        // Both path settings point at the same script, so whichever provider the member uses
        // reaches it.
        fixture.state().config.lock()->settings.claude_path = tool.string();
        fixture.state().config.lock()->settings.codex_path = tool.string();
        auto outcome = fixture.run({ from_owner("go") });
        EXPECT_EQ(outcome.kind, c.kind) << outcome.message;
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(outcome.resets_at, c.resets_at);
        EXPECT_EQ(logged_after_prompt(fixture), Json::parse(c.logged));
        // Claude receives only the batch text "go" on standard input. Codex receives the logged
        // system text, then a blank line, a "---" line, a blank line, and then the batch. The
        // first log entry is taken as the prompt entry here.
        EXPECT_EQ(fixture.recorded("tool.stdin"), c.provider == Provider::Claude ? "go" : fixture.log().front()["data"]["system"].get<std::string>() + "\n\n---\n\ngo");
    }
}

// Each resumed turn's report carries the cumulative session total. The turn must log only the
// difference as this turn's cost and add that to a running total that survives a restart.
TEST(MemberLaunch, AResumedSessionsCostIsCountedOnceEvenAfterARestart)
{
    // The claude tool reports the whole session's cost on every resumed turn.
    TurnFixture fixture;
    // Rewritten before every turn, so the same script replays a different report each time.
    auto report = fixture.dir() / "report.jsonl";
    auto tool = fixture.fake_tool("tool", "cat " + quoted_path(report) + "\nexit 0");
    fixture.state().config.lock()->settings.claude_path = tool.string();
    // Writes an init line and a result line for `session` with cumulative cost `total`, runs one
    // turn, and returns the data of the newest usage entry (null Json if none).
    auto turn = [&](std::string const& session, double total, bool resume) {
        std::ofstream(report) << R"({"type":"system","subtype":"init","session_id":")" << session << R"("})" << "\n"
                              << R"({"type":"result","is_error":false,"result":"ok","session_id":")" << session
                              << R"(","total_cost_usd":)" << total << R"(,"usage":{"input_tokens":10,"output_tokens":5}})" << "\n";
        EXPECT_EQ(fixture.run({ from_owner("same question") }, resume).kind, Kind::Done);
        auto log = fixture.log();
        // Searching from the back picks the usage entry of the turn just run, not an earlier one.
        auto usage = std::find_if(log.rbegin(), log.rend(), [](Json const& entry) { return entry["kind"] == "usage"; });
        return usage == log.rend() ? Json() : (*usage)["data"];
    };
    // total is what the tool reports for the whole session, cost is the per-turn cost expected,
    // and running_total is the sum over every turn so far.
    struct Step {
        char const* name;
        char const* session;
        double total;
        bool resume;
        bool restart_first;
        double cost;
        // Worked: s1 starts at 0.0158. Resumed at 0.0316 it costs 0.0316 - 0.0158 = 0.0158. After
        // the restart, 0.0474 - 0.0316 = 0.0158 again. New session s2 costs its full 0.0100, and
        // the running total becomes 0.0474 + 0.0100 = 0.0574.
        double running_total;
    } const steps[] = {
        { "a new session", "s1", 0.0158, false, false, 0.0158, 0.0158 },
        { "the same session resumed", "s1", 0.0316, true, false, 0.0158, 0.0316 },
        { "resumed after a restart", "s1", 0.0474, true, true, 0.0158, 0.0474 },
        { "another session", "s2", 0.0100, false, false, 0.0100, 0.0574 },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        // The usage totals are copied out, the member record is erased, and the totals are put
        // back. Only the in-memory knowledge of the session is lost, and the running total keeps
        // counting.
        if (step.restart_first) {
            // A new start knows the session only from the log; its totals are seeded afresh.
            auto runs = fixture.state().member_runs.lock();
            auto usage = (*runs)[member_key("t1", "m1")].usage;
            runs->erase(member_key("t1", "m1"));
            (*runs)[member_key("t1", "m1")].usage = usage;
        }
        auto data = turn(step.session, step.total, step.resume);
        // A tolerance is needed because the per-turn cost comes from subtracting doubles.
        EXPECT_NEAR(data["turn"]["cost"].get<double>(), step.cost, 1e-12) << data.dump();
        EXPECT_NEAR(data["cost_usd"].get<double>(), step.running_total, 1e-12) << data.dump();
        // Token counts are per turn: each report says 10 input tokens, and they are not
        // accumulated.
        EXPECT_EQ(data["turn"]["input"], 10);
    }
}

// How a tool's script body ends, and the outcome that ending must produce. produced_output
// defaults to false.
struct EndingCase {
    std::string name;
    std::string body;
    Kind kind;
    std::string message;
    bool produced_output { false };
};

TEST(MemberLaunch, ClassifiesHowTheToolEnded)
{
    std::string twenty_lines;
    for (int i = 1; i <= 20; ++i)
        twenty_lines += "echo line" + std::to_string(i) + " >&2\n";
    std::string last_twelve;
    for (int i = 9; i <= 20; ++i)
        last_twelve += "\nline" + std::to_string(i);
    // A Claude success result line. Used to show that a non-zero exit after it still counts as
    // Done.
    std::string const result = R"(echo '{"type":"result","is_error":false,"result":"ok"}')";
    // The limit case is detected from standard error alone and keeps that line as the message. A
    // clean exit without any result counts as Done. Signals give Failed with the signal named,
    // then a newline, then standard error. ulimit -c 0 keeps the SIGSEGV case from writing a core
    // file. Its assistant line makes produced_output true, and its message ends in a bare newline
    // because nothing was written to standard error.
    std::vector<EndingCase> cases = {
        { "a limit shown only on standard error", "echo 'Error: 5-hour limit reached ∙ resets 3pm' >&2\nexit 1", Kind::Limited,
            "Error: 5-hour limit reached ∙ resets 3pm" },
        { "an exit code after the final result", result + "\nexit 1", Kind::Done, "" },
        { "no result but a clean exit", "exit 0", Kind::Done, "" },
        { "killed before any result", "echo oops >&2\nkill -TERM $$", Kind::Failed,
            "จบการทำงานผิดปกติ (signal: 15 (SIGTERM))\noops" },
        { "a crash after some output",
            "ulimit -c 0\necho '{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"half\"}]}}'\nkill -SEGV $$",
            Kind::Failed, "จบการทำงานผิดปกติ (signal: 11 (SIGSEGV))\n", true },
        { "only the last 12 lines of standard error", twenty_lines + "exit 3", Kind::Failed,
            "จบการทำงานผิดปกติ (exit status: 3)" + last_twelve },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TurnFixture fixture;
        // Only claude_path is set; the fixture's member uses that setting for these cases.
        fixture.state().config.lock()->settings.claude_path = fixture.fake_tool("tool", c.body).string();
        auto outcome = fixture.run({ from_owner("go") });
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(outcome.produced_output, c.produced_output);
    }
}

TEST(MemberLaunch, ReadsAMegabyteOfStandardErrorButKeepsOnlyItsStart)
{
    // 16384 lines of about 70 bytes each. Only the first 8000 bytes (roughly the first 115 lines)
    // are kept, and of those only the last 12 reach the message. So the last number seen stays
    // under 200 and the message stays under 2000 bytes.
    TurnFixture fixture;
    // 1 MiB of numbered lines: a tool that is not drained would block on the full pipe.
    fixture.state().config.lock()->settings.claude_path =
        fixture.fake_tool("tool", "i=0; while [ $i -lt 16384 ]; do echo \"err $i ...........................................................\"; i=$((i+1)); done >&2\nexit 2")
            .string();
    auto outcome = fixture.run({ from_owner("go") });
    ASSERT_EQ(outcome.kind, Kind::Failed);
    // The message ends with the last lines kept, which are those within the first 8000 bytes.
    auto last = outcome.message.rfind("err ");
    ASSERT_NE(last, std::string::npos);
    // The text after "err " starts with the line number; stoi stops at the following space.
    EXPECT_LT(std::stoi(outcome.message.substr(last + 4)), 200);
    EXPECT_LT(outcome.message.size(), 2000u);
}

TEST(MemberLaunch, AHugeLineIsReadWholeAndLoggedCut)
{
    // printf without a newline joins the three commands' output into one line of about 3 MB. That
    // line must be read whole to parse as JSON, and only then is its text cut.
    TurnFixture fixture;
    // A 3 MB tool result on one line, as a file read can give.
    fixture.state().config.lock()->settings.claude_path =
        fixture.fake_tool("tool",
                   R"(printf '{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"r","content":"')" "\n"
                   "head -c 3000000 /dev/zero | tr '\\0' a\n"
                   R"(printf '"}]}}\n')" "\n"
                   R"(echo '{"type":"result","result":"ok"}')")
            .string();
    ASSERT_EQ(fixture.run({ from_owner("go") }).kind, Kind::Done);
    auto entries = fixture.log();
    // The entries are the prompt, the tool_result, and one entry from the final result line.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1]["kind"], "tool_result");
    // The logged text is cut to its first 20000 characters, with an ellipsis appended.
    EXPECT_EQ(entries[1]["text"], std::string(20000, 'a') + "…");
}

TEST(MemberLaunch, AToolThatCannotStartFailsWithoutOutput)
{
    // The path points at nothing, so the launch fails when it tries to start the tool.
    TurnFixture fixture;
    fixture.state().config.lock()->settings.claude_path = (fixture.dir() / "missing-claude").string();
    auto outcome = fixture.run({ from_owner("go") });
    EXPECT_EQ(outcome.kind, Kind::Failed);
    // The message names the path and the system error text, with a Thai hint that points to the
    // settings page.
    EXPECT_EQ(outcome.message,
        "เปิด " + (fixture.dir() / "missing-claude").string() + " ไม่ได้: No such file or directory (ตั้งค่า path ได้ที่หน้า ตั้งค่า)");
    EXPECT_FALSE(outcome.produced_output);
    // The prompt is logged before the launch is tried, and nothing is logged after it.
    EXPECT_EQ(fixture.log_summary().back()[0], "prompt");
}

TEST(MemberLaunch, KeepsTheBridgeCredentialOffEveryCommandLine)
{
    // Both providers are checked, each with a fresh fixture.
    for (auto provider : { Provider::Claude, Provider::Codex }) {
        SCOPED_TRACE(provider_name(provider));
        TurnFixture fixture;
        auto const& bridge_token = fixture.state().bridge_token;
        // The member credential is derived from the bridge token, the project and member ids, and
        // the membership's mark.
        auto token = member_credential(bridge_token, "t1", "m1", fixture.member().membership.mark);
        // The tool copies the MCP configuration file it was given, with its permissions.
        auto tool = fixture.fake_tool("tool",
            "while [ $# -gt 0 ]; do if [ \"$1\" = --mcp-config ]; then stat -c %a \"$2\" > " + quoted_path(fixture.dir() / "mode")
                + "; cp \"$2\" " + quoted_path(fixture.dir() / "mcp.json") + "; echo \"$2\" > " + quoted_path(fixture.dir() / "where")
                + "; fi; shift; done");
        fixture.member().provider = provider;
        fixture.state().config.lock()->settings.claude_path = tool.string();
        fixture.state().config.lock()->settings.codex_path = tool.string();
        ASSERT_EQ(fixture.run({ from_owner("go") }).kind, Kind::Done);

        auto cmdline = fixture.recorded("tool.cmdline");
        ASSERT_FALSE(cmdline.empty());
        // The /proc command line must hold neither the member credential nor the bridge token.
        EXPECT_EQ(cmdline.find(token), std::string::npos);
        EXPECT_EQ(cmdline.find(bridge_token), std::string::npos);
        auto environment = fixture.recorded("tool.env");
        // CLAUDECODE must not be passed on to the tool's environment.
        EXPECT_EQ(environment.find("CLAUDECODE="), std::string::npos);
        if (provider == Provider::Codex) {
            // codex forwards the credential from its own environment to the crew server.
            EXPECT_NE(environment.find("VELMORA_TOKEN=" + token + "\n"), std::string::npos);
            // Only the variable's name appears on the Codex command line; its value travels in the
            // environment.
            EXPECT_NE(cmdline.find(std::string("mcp_servers.crew.env_vars=[\"VELMORA_TOKEN\"]")), std::string::npos);
        } else {
            EXPECT_EQ(environment.find(token), std::string::npos);
            // The Claude config file holding the credential is readable by its owner only (mode
            // 600).
            EXPECT_EQ(fixture.recorded("mode"), "600\n");
            auto config = Json::parse(fixture.recorded("mcp.json"));
            EXPECT_EQ(config["mcpServers"]["crew"]["env"]["VELMORA_TOKEN"], token);
            auto where = fixture.recorded("where");
            // echo left a trailing newline on the recorded path, so it is dropped before checking
            // that the file is gone.
            EXPECT_FALSE(std::filesystem::exists(where.substr(0, where.size() - 1))) << "removed after the turn";
        }
    }
}

// A member removed and made again under the same id is launched with the new membership's
// credential; the one its earlier launch was given no longer holds.
TEST(MemberLaunch, AMemberMadeAgainIsLaunchedWithItsNewMembershipsCredential)
{
    TurnFixture fixture;
    auto tool = fixture.fake_tool("tool",
        "while [ $# -gt 0 ]; do if [ \"$1\" = --mcp-config ]; then cp \"$2\" " + quoted_path(fixture.dir() / "mcp.json")
            + "; fi; shift; done");
    fixture.state().config.lock()->settings.claude_path = tool.string();
    // Runs one turn and returns the VELMORA_TOKEN from the MCP config file the script copied.
    auto launched_with = [&] {
        EXPECT_EQ(fixture.run({ from_owner("go") }).kind, Kind::Done);
        return Json::parse(fixture.recorded("mcp.json"))["mcpServers"]["crew"]["env"]["VELMORA_TOKEN"].get<std::string>();
    };
    auto const first = launched_with();
    auto const& bridge_token = fixture.state().bridge_token;
    // The first launch used the credential that current_member_credential computes from the
    // configuration.
    EXPECT_EQ(first, current_member_credential(*fixture.state().config.lock(), bridge_token, "t1", "m1"));

    // Replacing the membership with a default one, under the same id, stands for removing the
    // member and adding it again. fixture.member() is the team's first agent.
    Agent again = fixture.member();
    again.membership = Membership {};
    fixture.member() = again;
    auto const second = launched_with();
    EXPECT_NE(second, first);
    auto config = fixture.state().config.lock();
    // After the second launch only the new credential holds; the first is rejected.
    EXPECT_TRUE(member_credential_holds(*config, bridge_token, "t1", "m1", second));
    EXPECT_FALSE(member_credential_holds(*config, bridge_token, "t1", "m1", first));
}

TEST(MemberLaunch, APromptLargerThanThePipeCannotDeadlockAgainstOutput)
{
    TurnFixture fixture;
    // The owner message alone is 1 MiB, larger than a pipe buffer.
    std::string prompt(1024 * 1024, 'p');
    // The tool writes 1 MiB (sixteen pipe buffers) before it reads anything.
    auto tool = fixture.script("tool",
        "i=0; while [ $i -lt 16384 ]; do echo 'a banner line, not JSON ...................................'; i=$((i+1)); done\n"
        "cat > " + quoted_path(fixture.dir() / "stdin") + "\n"
        R"(echo '{"type":"result","result":"ok"}')");
    fixture.state().config.lock()->settings.claude_path = tool.string();
    auto outcome = fixture.run({ from_owner(prompt) });
    EXPECT_EQ(outcome.kind, Kind::Done);
    // The whole 1 MiB prompt arrived, so the runner wrote standard input while it was also reading
    // standard output.
    EXPECT_EQ(fixture.recorded("stdin"), prompt);
}

bool process_gone(pid_t pid)
{
    // A missing stat file means the process was already reaped.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // The state letter sits two characters after the last ')'. rfind is used because the command
    // name inside the parentheses can itself contain ')'.
    auto state = line.substr(line.rfind(')') + 2, 1);
    // A zombie (Z) or dead (X) process counts as gone.
    return state == "Z" || state == "X";
}

TEST(MemberLaunch, AStopThroughTheMembersHandleEndsItsWholeGroup)
{
    TurnFixture fixture;
    auto helper_pid = fixture.dir() / "helper.pid";
    // A hanging tool with a helper of its own (as its MCP servers and commands are).
    fixture.state().config.lock()->settings.claude_path =
        fixture.fake_tool("tool",
                   "sleep 1000 &\necho $! > " + quoted_path(helper_pid) + ".tmp; mv " + quoted_path(helper_pid) + ".tmp "
                       + quoted_path(helper_pid) + "\n"
                       + R"(echo '{"type":"assistant","message":{"content":[{"type":"text","text":"working"}]}}')" + "\nsleep 1000")
            .string();
    TurnOutcome outcome;
    std::thread turn([&] { outcome = fixture.run({ from_owner("go") }); });
    // At least two log entries (the prompt and the "working" text) show the tool got past its
    // output and is now hanging in sleep.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(helper_pid) && fixture.log().size() >= 2; }));
    auto helper = static_cast<pid_t>(std::stol(fixture.recorded("helper.pid")));
    // The signal goes to the whole process group through the handle in the member's live record,
    // so the sleeping helper gets it too.
    ASSERT_TRUE(fixture.member_run().child.signal_group(SIGTERM).ok());
    turn.join();
    EXPECT_EQ(outcome.kind, Kind::Failed);
    // Nothing was written to standard error, so the message ends right after its newline.
    EXPECT_EQ(outcome.message, "จบการทำงานผิดปกติ (signal: 15 (SIGTERM))\n");
    EXPECT_TRUE(outcome.produced_output);
    EXPECT_TRUE(eventually([&] { return process_gone(helper); }));
    EXPECT_FALSE(fixture.member_run().child.signal(0).ok()) << "the handle reaches nothing once the turn is over";
    // Events reach the page through the application's loop, a moment after they are emitted.
    auto end = Json::parse(R"({"team":"t1","agent":"m1","kind":"end","text":""})");
    EXPECT_TRUE(eventually([&] {
        auto deltas = fixture.page_events("delta");
        return !deltas.empty() && deltas.back() == end;
    }));
}

// The helper's output goes to /dev/null, so it holds none of the turn's pipes open, and the turn
// can finish Done while the helper still runs.
TEST(MemberLaunch, CommandsLeftRunningEndWithTheTurn)
{
    TurnFixture fixture;
    auto helper_pid = fixture.dir() / "helper.pid";
    fixture.state().config.lock()->settings.claude_path =
        fixture.fake_tool("tool", "sleep 1000 > /dev/null 2>&1 &\necho $! > " + quoted_path(helper_pid) + "\n"
                       + R"(echo '{"type":"result","result":"ok"}')")
            .string();
    EXPECT_EQ(fixture.run({ from_owner("go") }).kind, Kind::Done);
    auto helper = static_cast<pid_t>(std::stol(fixture.recorded("helper.pid")));
    // The turn's end still ends the helper.
    EXPECT_TRUE(eventually([&] { return process_gone(helper); }));
}

} // namespace
} // namespace velmora::testing
