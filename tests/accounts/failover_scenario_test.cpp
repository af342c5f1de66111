#include "account_fixtures.h"
#include "accounts/login_status.h"
#include "runner/failover.h"
#include "runner/member_worker.h"
#include "runner/usage_limits.h"
#include "runner_harness.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>

namespace velmora {
namespace {

using testing::claude_logged_in;
using testing::real_cli;
using testing::RunnerHarness;
using testing::shell_script;
using testing::TempDir;

namespace fs = std::filesystem;

std::filesystem::path stream(char const* name)
{
    return fs::path(VELMORA_TEST_SOURCE_DIR) / "tests/fixtures/streams" / name;
}

std::vector<std::string> lines_of(fs::path const& path)
{
    std::vector<std::string> lines;
    std::istringstream text(testing::text_of(path));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// The whole road of a limited turn with the real worker, turn, stream handler and login checks:
// the claude tool is a stand-in that plays recorded streams for turns and hands `auth status`
// to the real tool. The machine's own login is limited once; of the two accounts the first is
// logged out and the second logged in.
TEST(FailoverScenario, TheNextLoggedInAccountTakesOverUntilTheLimitIsReleased)
{
    ::setenv("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1", 1);
    TempDir dir;
    ::setenv("HOME", (dir.path() / "home").c_str(), 1);
    auto logged_out = dir.path() / "accounts/claude-1";
    auto logged_in = dir.path() / "accounts/claude-2";
    fs::create_directories(logged_out);
    claude_logged_in(logged_in);
    fs::create_directories(dir.path() / "project");
    auto tool = (dir.path() / "claude").string();
    shell_script(tool, "if [ \"$1\" = auth ]; then exec '" + real_cli("claude") + "' \"$@\"; fi\n"
            "cat >/dev/null\n"
            "printf '%s\\n' \"${CLAUDE_CONFIG_DIR:-own}\" >> \"$0.turns\"\n"
            "if [ -z \"$CLAUDE_CONFIG_DIR\" ] && [ ! -e \"$0.limited\" ]; then\n"
            "  : > \"$0.limited\"; exec cat '" + stream("claude_usage_limit.jsonl").string() + "'\n"
            "fi\n"
            "exec cat '" + stream("claude_scripted_turn.jsonl").string() + "'");

    Team team;
    team.id = "t1";
    team.cwd = (dir.path() / "project").string();
    team.agents = { testing::member("a", "Ann") };
    Config config;
    config.teams = { team };
    config.settings.claude_path = tool;
    config.settings.accounts = { { "acc1", "claude", "งานหนึ่ง", logged_out.string() },
        { "acc2", "claude", "งานสอง", logged_in.string() } };
    RunnerHarness harness(config);
    auto const& state = harness.state();
    install_failover_login_check();

    auto send = [&](std::string text) {
        state->member_runs.lock()->operator[]("t1/a").queue.push_back(
            Inbox { .from = "you", .text = std::move(text), .hop = 0, .wake = true, .resumed = false, .attachments = {} });
        wake_member(state, "t1", "a");
    };
    auto turns = [&] { return lines_of(tool + ".turns"); };

    // The own login hits its limit; the logged-out account is passed over for the logged-in one,
    // which runs the same message again.
    send("งานแรก");
    ASSERT_TRUE(RunnerHarness::wait_until([&] { return turns().size() == 2; }, testing::patience));
    ASSERT_TRUE(harness.wait_idle());
    EXPECT_EQ(turns(), (std::vector<std::string> { "own", logged_in.string() }));
    auto limit = harness.log("t1", "limit");
    ASSERT_EQ(limit.size(), 1u);
    EXPECT_EQ(limit[0]["data"]["account"], "");
    EXPECT_EQ(limit[0]["data"]["switched_to"], "งานสอง");
    auto resets_at = limit[0]["data"]["resets_at"].get<int64_t>();
    EXPECT_EQ(resets_at, 1'893'456'000'000);
    EXPECT_EQ(state->config.lock()->settings.active_claude, "acc2");
    auto prompts = harness.log("t1", "prompt");
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[1]["data"]["account"], "acc2");
    EXPECT_NE(prompts[1]["text"].get<std::string>().find("งานแรก"), std::string::npos);
    EXPECT_TRUE(testing::queue_of(*state, "t1", "a").empty());

    // Back on the own login, the limit holds the member's work.
    state->config.lock()->settings.active_claude = "";
    send("งานที่สอง");
    ASSERT_EQ(snapshot_limits(*state).size(), 1u);
    EXPECT_EQ(testing::queue_of(*state, "t1", "a").size(), 1u);
    EXPECT_EQ(turns().size(), 2u);

    // The watcher releases the limit one minute after its reset time, and the member runs.
    EXPECT_EQ(expire_usage_limits(state, resets_at + 59'999), 0u);
    EXPECT_EQ(expire_usage_limits(state, resets_at + 60'000), 1u);
    EXPECT_TRUE(snapshot_limits(*state).empty());
    ASSERT_TRUE(RunnerHarness::wait_until([&] { return turns().size() == 3; }, testing::patience));
    ASSERT_TRUE(harness.wait_idle());
    EXPECT_EQ(turns().back(), "own");
    EXPECT_EQ(harness.log("t1", "limit").size(), 1u);
    set_login_check({});
}

} // namespace
} // namespace velmora
