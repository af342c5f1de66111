/*
 * Tests for the team commands that act on a live AppState: stopping a member, pausing and resuming
 * a team, clearing a project's log and moving a team's members to another provider. Each test
 * builds a configuration with the single team t1 through one_team and seeds member queues and run
 * records directly under the member_runs lock. It then checks the queues, the pending approvals
 * saved on disk, the project log and the count of config events. ScriptedTurns stands in for the
 * real turn wherever a command wakes members, so calls can be counted without running any
 * provider.
 */
#include "asked_approval.h"
#include "base/fs.h"
#include "runner/approvals.h"
#include "runner/event_log.h"
#include "runner/member_worker.h"
#include "runner/pending.h"
#include "runner/team_commands.h"
#include "runner_harness.h"
#include "tools/child_process.h"

#include <csignal>
#include <future>
#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::member;
using testing::queue_of;
using testing::RunnerHarness;
using testing::ScriptedTurns;

// Fills the fields that a provider switch is expected to clear (model, effort, session id and
// session account), so the test can tell which members were moved.
Agent with_permission(Agent agent, std::string permission)
{
    agent.permission = std::move(permission);
    agent.model = "opus";
    agent.effort = "high";
    agent.session_id = "s-1";
    agent.session_account = "acc";
    return agent;
}

Config one_team(std::vector<Agent> agents)
{
    Team team;
    team.id = "t1";
    team.agents = std::move(agents);
    Config config;
    config.teams.push_back(team);
    return config;
}

Inbox message(std::string text)
{
    // wake is true so a queued message can start a turn as soon as its member is woken.
    return Inbox { .from = "you", .text = std::move(text), .hop = 0, .wake = true, .resumed = false, .attachments = {} };
}

void queue(AppState& state, std::string const& agent, std::vector<std::string> const& texts)
{
    // Writes straight into the run records without waking anyone; operator[] creates a record for
    // a member that has none.
    auto runs = state.member_runs.lock();
    for (auto const& text : texts)
        (*runs)[member_key("t1", agent)].queue.push_back(message(text));
}

// "kind text" of every entry of the project's log.
std::vector<std::string> story(RunnerHarness& harness)
{
    std::vector<std::string> out;
    for (auto const& entry : harness.log("t1"))
        out.push_back(entry["kind"].get<std::string>() + " " + entry["text"].get<std::string>());
    return out;
}

size_t config_events(RunnerHarness& harness)
{
    // A marker event is emitted and awaited so that events emitted before it are recorded by the
    // time they are counted.
    harness.app().app().emit("settled", nullptr);
    EXPECT_TRUE(harness.app().wait_event("settled", testing::patience));
    size_t count = 0;
    for (auto const& event : harness.app().events())
        count += event["event"] == "config";
    return count;
}

TEST(StopAgent, AnIdleMemberLosesItsQueueAndNothingElse)
{
    RunnerHarness harness(one_team({ member("a", "Ann"), member("b", "Bo") }));
    auto& state = *harness.state();
    queue(state, "a", { "one", "two", "three" });
    queue(state, "b", { "keep" });
    // Bo's request is a bystander: it must survive stopping Ann and still be answerable
    // afterwards.
    auto other = testing::asked_approval(state, "t1", "b", "Bash", Json::object());
    // The request shows up in the list only after a delay, so the test polls until it is listed
    // before stopping Ann.
    ASSERT_TRUE(RunnerHarness::wait_until([&] { return list_pending_approvals(state).size() == 1; }));

    stop_agent(state, "t1", "a");

    EXPECT_TRUE(queue_of(state, "t1", "a").empty());
    // The pending file is reread from disk: Ann's entry must be gone, while Bo's single queued
    // message stays.
    auto saved = parse_pending(read_file(pending_path(state)).value());
    ASSERT_TRUE(saved.ok());
    EXPECT_FALSE(saved->contains("t1/a"));
    EXPECT_EQ(saved->at("t1/b").size(), 1u);
    EXPECT_EQ(list_pending_approvals(state).size(), 1u); // another member's request stays
    // For a member that is not running, stop leaves stop_requested unset.
    EXPECT_FALSE(state.member_runs.lock()->at("t1/a").stop_requested);

    answer_approval(state, list_pending_approvals(state)[0]["id"], "allow", "");
    EXPECT_TRUE(other.get().allowed);
}

TEST(StopAgent, ARunningMemberIsRefusedItsApprovalAndItsToolIsTerminated)
{
    RunnerHarness harness(one_team({ member("a", "Ann"), member("b", "Bo") }));
    auto& state = *harness.state();
    // A real sleeping child in a new process group stands in for the member's tool, so the test
    // can see how stop ends it.
    SpawnOptions options;
    options.program = "/bin/sleep";
    options.args = { "30" };
    options.grouping = Grouping::NewGroup;
    auto tool = spawn(options);
    ASSERT_TRUE(tool.ok()) << tool.error().message;
    {
        // The record is faked as running with this child and an in-flight batch, and no worker
        // thread owns it.
        auto runs = state.member_runs.lock();
        auto& run = (*runs)["t1/a"];
        run.running = true;
        run.pid = static_cast<uint32_t>(tool->pid());
        run.child = tool->ref();
        run.in_flight = { message("in flight") };
    }
    auto own = testing::asked_approval(state, "t1", "a", "Bash", Json::object());
    auto other = testing::asked_approval(state, "t1", "b", "Bash", Json::object());
    ASSERT_TRUE(RunnerHarness::wait_until([&] { return list_pending_approvals(state).size() == 2; }));

    stop_agent(state, "t1", "a");

    auto refused = own.get();
    EXPECT_FALSE(refused.allowed);
    // The refusal carries a fixed note.
    EXPECT_EQ(refused.note, "เจ้าของสั่งหยุด");
    auto left = list_pending_approvals(state);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["agent"], "b");
    // wait reaps the child, which must have ended by SIGTERM rather than sleeping out its 30
    // seconds.
    auto ended = tool->wait();
    ASSERT_TRUE(ended.ok());
    EXPECT_EQ(*ended, (ExitStatus { ExitStatus::Kind::Signaled, SIGTERM, false }));
    {
        auto runs = state.member_runs.lock();
        // Unlike an idle member, a running one is marked stop_requested, and its in-flight batch
        // is dropped.
        EXPECT_TRUE(runs->at("t1/a").stop_requested);
        EXPECT_TRUE(runs->at("t1/a").in_flight.empty());
    }
    EXPECT_FALSE(parse_pending(read_file(pending_path(state)).value())->contains("t1/a"));

    answer_approval(state, left[0]["id"], "allow", "");
    EXPECT_TRUE(other.get().allowed);
    // If running stayed set, the wait_idle in the harness destructor would see a running member
    // and wait out its whole timeout.
    state.member_runs.lock()->at("t1/a").running = false; // no worker owns this record
}

TEST(StopAgent, AMemberThatNeverRanGetsAnEmptyRecord)
{
    RunnerHarness harness(one_team({ member("a", "Ann") }));
    stop_agent(*harness.state(), "t1", "a");
    // Stopping a member with no run record creates one, which the snapshot reports as idle with
    // nothing queued.
    auto status = member_status_snapshot(*harness.state());
    ASSERT_TRUE(status.contains("t1/a"));
    EXPECT_FALSE(status.at("t1/a").running);
    EXPECT_EQ(status.at("t1/a").queued, 0u);
}

TEST(SetPaused, PausingHoldsNewTurnsAndResumingWakesTheMembers)
{
    ScriptedTurns turns;
    RunnerHarness harness(one_team({ member("a", "Ann"), member("b", "Bo") }));
    auto const& state = harness.state();

    // The pause is given twice: the repeat is accepted and logged too, as the first two info
    // entries.
    set_paused(state, "t1", true);
    set_paused(state, "t1", true);
    queue(*state, "b", { "hello" });
    // Waking a member of a paused team starts no turn.
    wake_member(state, "t1", "b");
    EXPECT_TRUE(state->paused_teams.lock()->contains("t1"));
    EXPECT_TRUE(turns.calls().empty());

    set_paused(state, "t1", false);
    // Unpausing wakes the members with queued work; only Bo had any, so the first call is his.
    ASSERT_TRUE(turns.wait_calls(1));
    EXPECT_EQ(turns.calls()[0].agent, "b");
    harness.wait_idle();
    EXPECT_FALSE(state->paused_teams.lock()->contains("t1"));

    set_paused(state, "t1", false); // not paused: still logged
    auto infos = harness.log("t1", "info");
    // Four info entries: two pauses, the unpause and the redundant unpause.
    ASSERT_EQ(infos.size(), 4u);
    for (size_t i : { 0u, 1u }) {
        EXPECT_EQ(infos[i]["text"], "หยุดทีมชั่วคราว");
        EXPECT_EQ(infos[i]["agent"], "");
        EXPECT_EQ(infos[i]["data"], Json({ { "paused", true } }));
    }
    for (size_t i : { 2u, 3u }) {
        EXPECT_EQ(infos[i]["text"], "ทีมทำงานต่อ");
        EXPECT_EQ(infos[i]["data"], Json({ { "paused", false } }));
    }
}

TEST(ClearLog, DeletesOnlyTheProjectsOwnLog)
{
    RunnerHarness harness(one_team({ member("a", "Ann") }));
    auto& state = *harness.state();
    log_team_event(state, "t1", "", "info", "x");
    ASSERT_EQ(harness.log("t1").size(), 1u);
    // A name the escaping team id could reach: logs_dir, then "../config" and ".jsonl", resolves
    // to this file.
    ASSERT_TRUE(write_file_atomic(state.data_dir / "config.jsonl", "keep", 0600).ok());

    clear_log(state, "t1");
    EXPECT_FALSE(std::filesystem::exists(state.logs_dir / "t1.jsonl"));
    clear_log(state, "t1");        // no log: nothing to do
    clear_log(state, "../config"); // no file name: never reaches outside the logs folder
    EXPECT_TRUE(std::filesystem::exists(state.data_dir / "config.jsonl"));
}

TEST(SwitchTeamProvider, MapsPermissionsBothWays)
{
    // Matching is case-sensitive, and unknown values fall back: "Plan" and "" become
    // workspace-write for Codex, while "" and "default" become acceptEdits for Claude.
    struct Case {
        Provider to;
        char const* before;
        char const* after;
    } const cases[] = {
        { Provider::Codex, "plan", "read-only" },
        { Provider::Codex, "default", "read-only" },
        { Provider::Codex, "bypassPermissions", "danger-full-access" },
        { Provider::Codex, "acceptEdits", "workspace-write" },
        { Provider::Codex, "", "workspace-write" },
        { Provider::Codex, "Plan", "workspace-write" },
        { Provider::Claude, "danger-full-access", "bypassPermissions" },
        { Provider::Claude, "read-only", "default" },
        { Provider::Claude, "workspace-write", "acceptEdits" },
        { Provider::Claude, "", "acceptEdits" },
        { Provider::Claude, "default", "acceptEdits" },
    };
    for (auto const& row : cases) {
        // The trace tags each failure with its provider and input, because every row shares one
        // EXPECT.
        SCOPED_TRACE(std::string(provider_name(row.to)) + " " + row.before);
        EXPECT_EQ(switched_permission(row.to, row.before), row.after);
    }
}

TEST(SwitchTeamProvider, MovesTheMembersOfOneProviderAndWakesTheOther)
{
    // Ann (plan) and Bo (acceptEdits) start on Claude, and Cy (read-only) on Codex with a queued
    // message; each row gives the outcome for Ann, Bo and Cy in that order.
    struct Case {
        char const* name;
        char const* from;
        char const* to;
        bool moved; // Ann and Bo
        std::vector<std::string> providers_after; // Ann, Bo, Cy
        std::vector<std::string> permissions_after;
        std::vector<std::string> story;
    } const cases[] = {
        { "claude to codex", "claude", "codex", true, { "codex", "codex", "codex" },
            { "read-only", "workspace-write", "read-only" },
            { "info ย้าย Ann, Bo ไปใช้ ChatGPT — งานเดิมจะถูกสรุปส่งต่อให้" } },
        { "a capital letter matches nobody", "Claude", "codex", false, { "claude", "claude", "codex" },
            { "plan", "acceptEdits", "read-only" }, {} },
        { "the same provider starts the members afresh", "claude", "claude", true, { "claude", "claude", "codex" },
            { "acceptEdits", "acceptEdits", "read-only" },
            { "info ย้าย Ann, Bo ไปใช้ Claude — งานเดิมจะถูกสรุปส่งต่อให้" } },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        // The harness is declared after turns, so it is destroyed first and its wait_idle runs
        // while the scripted turn is still installed.
        ScriptedTurns turns;
        RunnerHarness harness(one_team({ with_permission(member("a", "Ann"), "plan"),
            with_permission(member("b", "Bo"), "acceptEdits"),
            with_permission(member("c", "Cy", Provider::Codex), "read-only") }));
        auto const& state = harness.state();
        queue(*state, "c", { "waiting for codex" });

        switch_team_provider(state, "t1", row.from, row.to);

        // The agents are copied out so the config lock is not held during the checks.
        auto agents = state->config.lock()->teams[0].agents;
        for (size_t i = 0; i < agents.size(); ++i) {
            SCOPED_TRACE(agents[i].name);
            // In the claude to codex row, Ann's plan becomes read-only and Bo's acceptEdits
            // becomes workspace-write, while Cy keeps read-only and its session.
            EXPECT_EQ(provider_name(agents[i].provider), row.providers_after[i]);
            EXPECT_EQ(agents[i].permission, row.permissions_after[i]);
            bool moved = row.moved && i < 2;
            EXPECT_EQ(agents[i].model.empty(), moved);
            EXPECT_EQ(agents[i].session_id.empty(), moved);
            EXPECT_EQ(agents[i].session_account.empty(), moved);
            EXPECT_EQ(agents[i].effort.empty(), moved);
        }
        // Exactly one config event is expected in every row, including the row where nobody moved.
        EXPECT_EQ(config_events(harness), 1u);
        bool codex_woken = std::string(row.to) == "codex";
        // Cy's queued message starts a turn only when the target is codex; otherwise a short 300
        // ms wait must see no call.
        EXPECT_EQ(turns.wait_calls(1, codex_woken ? std::chrono::milliseconds(testing::patience) : std::chrono::milliseconds(300)), codex_woken);
        harness.wait_idle();
        std::vector<std::string> infos;
        for (auto const& line : story(harness)) {
            // Only info lines are compared, so the status entries of Cy's turn are left out.
            if (line.starts_with("info "))
                infos.push_back(line);
        }
        EXPECT_EQ(infos, row.story);
    }
}

TEST(SwitchTeamProvider, AnUnknownProjectChangesNothing)
{
    RunnerHarness harness(one_team({ member("a", "Ann") }));
    // The teams are copied before the call so that equality afterwards shows nothing changed.
    auto before = harness.state()->config.lock()->teams;
    switch_team_provider(harness.state(), "nope", "claude", "codex");
    EXPECT_EQ(harness.state()->config.lock()->teams, before);
    EXPECT_EQ(config_events(harness), 0u);
}

} // namespace
} // namespace velmora
