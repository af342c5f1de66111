/*
 * Tests for the member worker: how queued messages become batches, how failed, limited and stopped
 * turns are handled, and what a worker leaves behind when the app shuts down during a turn. Each
 * test installs ScriptedTurns to record the calls and return scripted outcomes, then enqueues
 * messages for a member of team t1. It waits for the calls and for the harness to go idle, and
 * compares the recorded resume flags and batches with the project log read back through story.
 */
#include "runner/delivery.h"
#include "runner/failover.h"
#include "runner/member_worker.h"
#include "runner/usage_limits.h"
#include "runner_harness.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::member;
using testing::queue_of;
using testing::RunnerHarness;
using testing::ScriptedTurns;

Config one_team(std::vector<Agent> agents)
{
    Team team;
    team.id = "t1";
    team.agents = std::move(agents);
    Config config;
    config.teams.push_back(team);
    return config;
}

Inbox message(std::string text, bool wake = true)
{
    return Inbox { .from = "you", .text = std::move(text), .hop = 0, .wake = wake, .resumed = false, .attachments = {} };
}

TurnOutcome failed(std::string text, bool produced_output = false)
{
    // The last field marks a turn that had already produced output, which decides whether a failed
    // resumed turn is retried.
    return { TurnOutcome::Kind::Failed, std::move(text), std::nullopt, produced_output };
}

// "kind text" of every entry but the owner's messages.
std::vector<std::string> story(RunnerHarness& harness)
{
    std::vector<std::string> out;
    for (auto const& entry : harness.log("t1"))
        out.push_back(entry["kind"].get<std::string>() + " " + entry["text"].get<std::string>());
    return out;
}

TEST(Worker, RetriesAFailedResumedTurnOnceAfreshAndReportsTheRest)
{
    std::string const retry = "ต่อบทสนทนาเดิมไม่ได้ — เริ่มบทสนทนาใหม่พร้อมสรุปงานที่ผ่านมา";
    // Each row gives the member's session account, the outcomes of successive turns, whether a
    // stop arrives during the turn, the resume flag expected on each call and the expected log.
    struct Case {
        char const* name;
        std::string session_account; // the active account is the machine's own login ("")
        std::vector<TurnOutcome> outcomes;
        bool stop_during_turn;
        std::vector<bool> resumes;
        std::vector<std::string> story;
        // In the second row, the 450-character error is expected in the notice cut to its first
        // 400 characters followed by an ellipsis.
        std::string reason = {}; // of the retry notice
    } const cases[] = {
        { "done", "", { {} }, false, { true }, { "status running", "status idle" } },
        { "a resumed turn failing before any output runs again as a new session", "",
            { failed(std::string(450, 'x')), {} }, false, { true, false },
            { "status running", "info " + retry, "status idle" }, std::string(400, 'x') + "…" },
        { "the fresh retry failing too is an error", "", { failed("gone"), failed("still broken") }, false,
            { true, false }, { "status running", "info " + retry, "error still broken", "status idle" }, "gone" },
        { "a resumed turn that had produced output is not retried", "", { failed("broke midway", true) }, false,
            { true }, { "status running", "error broke midway", "status idle" } },
        { "a session of another account starts fresh without the notice", "acc9", { failed("no auth") }, false,
            { false }, { "status running", "error no auth", "status idle" } },
        { "a stop gives the stop notice and no retry", "", { failed("killed") }, true, { true },
            { "status running", "info หยุดตามคำสั่งเจ้าของ", "status idle" } },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        ScriptedTurns turns;
        auto alice = member("a", "Alice");
        // The stored session makes the first turn a resume when its account matches the active
        // one; the acc9 row expects resume false instead.
        alice.session_id = "session-1";
        alice.session_account = row.session_account;
        RunnerHarness harness(one_team({ alice }));
        auto const& state = harness.state();
        for (auto const& outcome : row.outcomes)
            turns.push(outcome);
        // Holding keeps the turn blocked inside run, so stop_requested can be set while the member
        // is still running.
        if (row.stop_during_turn)
            turns.hold();
        enqueue_message(state, "t1", "a", message("งาน"));
        ASSERT_TRUE(turns.wait_calls(1));
        if (row.stop_during_turn) {
            (*state->member_runs.lock())["t1/a"].stop_requested = true;
            turns.release();
        }
        ASSERT_TRUE(harness.wait_idle());

        std::vector<bool> resumes;
        for (auto const& call : turns.calls())
            resumes.push_back(call.resume);
        EXPECT_EQ(resumes, row.resumes);
        EXPECT_EQ(story(harness), row.story);
        // Only the retry notice carries a reason, so the other info entries are not checked.
        for (auto const& info : harness.log("t1", "info")) {
            if (info["text"] == retry) {
                EXPECT_EQ(info["data"]["reason"], row.reason);
            }
        }
        auto runs = state->member_runs.lock();
        // Whatever the outcome, the worker must leave no in-flight batch and no pid behind.
        EXPECT_TRUE(runs->at("t1/a").in_flight.empty());
        EXPECT_FALSE(runs->at("t1/a").pid.has_value());
    }
}

TEST(Worker, MessagesThatDoNotWakeWaitForOneThatDoesAndGoInTheSameBatch)
{
    ScriptedTurns turns;
    RunnerHarness harness(one_team({ member("a", "Alice") }));
    auto const& state = harness.state();
    enqueue_message(state, "t1", "a", message("copy 1", false));
    enqueue_message(state, "t1", "a", message("copy 2", false));
    // Messages with wake false queue up without starting a turn, so this 100 ms wait must time
    // out.
    ASSERT_FALSE(turns.wait_calls(1, std::chrono::milliseconds(100)));
    EXPECT_EQ(member_status_snapshot(*state).at("t1/a").queued, 2u);

    enqueue_message(state, "t1", "a", message("wake up"));
    ASSERT_TRUE(turns.wait_calls(1));
    ASSERT_TRUE(harness.wait_idle());
    auto calls = turns.calls();
    ASSERT_EQ(calls.size(), 1u);
    std::vector<std::string> texts;
    for (auto const& inbox : calls[0].batch)
        texts.push_back(inbox.text.str());
    // All three messages reach the turn as one batch, in queue order.
    EXPECT_EQ(texts, (std::vector<std::string> { "copy 1", "copy 2", "wake up" }));
}

TEST(Worker, MessagesArrivingDuringATurnStartTheNextBatch)
{
    ScriptedTurns turns;
    RunnerHarness harness(one_team({ member("a", "Alice") }));
    auto const& state = harness.state();
    turns.hold();
    enqueue_message(state, "t1", "a", message("first"));
    ASSERT_TRUE(turns.wait_calls(1));
    enqueue_message(state, "t1", "a", message("second"));
    enqueue_message(state, "t1", "a", message("third"));
    auto status = member_status_snapshot(*state).at("t1/a");
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.queued, 2u); // the running batch is not counted
    turns.release();
    ASSERT_TRUE(turns.wait_calls(2));
    ASSERT_TRUE(harness.wait_idle());
    auto calls = turns.calls();
    ASSERT_EQ(calls.size(), 2u);
    // The second and third messages, queued while the first turn was held, form the next batch
    // together.
    EXPECT_EQ(calls[1].batch.size(), 2u);
    EXPECT_EQ(calls[1].batch[0].text, "second");
}

TEST(Worker, APausedProjectKeepsItsQueueUntilItIsWoken)
{
    ScriptedTurns turns;
    RunnerHarness harness(one_team({ member("a", "Alice") }));
    auto const& state = harness.state();
    state->paused_teams.lock()->insert("t1");
    enqueue_message(state, "t1", "a", message("later"));
    // While the team is paused the message stays queued; the test then removes the pause directly
    // and wakes the member itself.
    ASSERT_FALSE(turns.wait_calls(1, std::chrono::milliseconds(100)));
    state->paused_teams.lock()->erase("t1");
    wake_member(state, "t1", "a");
    ASSERT_TRUE(turns.wait_calls(1));
}

TEST(Worker, ALimitedTurnPutsItsBatchBackAndWaitsForTheRetry)
{
    ScriptedTurns turns;
    RunnerHarness harness(one_team({ member("a", "Alice"), member("x", "Xeno", Provider::Codex) }));
    auto const& state = harness.state();
    // With failover off there is no switch to another account, so switched_to is logged as null.
    state->config.lock()->settings.auto_failover = false;
    turns.hold();
    turns.push({ TurnOutcome::Kind::Limited, "You've hit your limit", 1'760'000'000'000, true });
    enqueue_message(state, "t1", "a", message("one"));
    ASSERT_TRUE(turns.wait_calls(1));
    enqueue_message(state, "t1", "a", message("two"));
    turns.release();
    ASSERT_TRUE(harness.wait_idle());

    // The limited batch goes back to the front of the queue marked resumed, ahead of the message
    // that arrived during the turn.
    auto queued = queue_of(*state, "t1", "a");
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].text, "one");
    EXPECT_TRUE(queued[0].resumed);
    EXPECT_TRUE(queued[0].wake);
    EXPECT_EQ(queued[1].text, "two");
    EXPECT_FALSE(queued[1].resumed);
    EXPECT_EQ(story(harness), (std::vector<std::string> { "status running", "limit You've hit your limit", "status idle" }));
    EXPECT_EQ(harness.log("t1", "limit")[0]["data"]["switched_to"], nullptr);

    // Members of the other provider are not held back.
    enqueue_message(state, "t1", "x", message("codex work"));
    // Xeno's turn runs even though Claude is limited.
    ASSERT_TRUE(turns.wait_calls(2));
    ASSERT_TRUE(harness.wait_idle());
    EXPECT_EQ(turns.calls()[1].agent, "x");

    // Clearing the claude limit wakes Alice, whose retried batch holds both messages, with the
    // first one still marked resumed.
    clear_provider_limit(state, "claude");
    ASSERT_TRUE(turns.wait_calls(3));
    ASSERT_TRUE(harness.wait_idle());
    auto retried = turns.calls()[2];
    EXPECT_EQ(retried.agent, "a");
    ASSERT_EQ(retried.batch.size(), 2u);
    EXPECT_TRUE(retried.batch[0].resumed);
}

TEST(Worker, ALimitedTurnWithASwitchRunsAgainUnderTheNewAccount)
{
    ScriptedTurns turns;
    // The check accepts only the home /homes/2, so acc2 is the only account that counts as logged
    // in.
    set_login_check([](auto const&, auto const&, auto const&, std::optional<std::string> const& home) {
        return home == std::optional<std::string>("/homes/2");
    });
    auto config = one_team({ member("a", "Alice") });
    config.settings.accounts = { { "acc2", "claude", "งานสอง", "/homes/2" } };
    RunnerHarness harness(config);
    auto const& state = harness.state();
    turns.push({ TurnOutcome::Kind::Limited, "usage limit", std::nullopt, false });
    enqueue_message(state, "t1", "a", message("one"));
    ASSERT_TRUE(turns.wait_calls(2));
    ASSERT_TRUE(harness.wait_idle());
    // The login check is reset once the runs are over.
    set_login_check({});

    auto calls = turns.calls();
    // The first turn runs on the machine's own login (the empty account); the retry runs on acc2
    // with the batch marked resumed.
    EXPECT_EQ(calls[0].account, "");
    EXPECT_EQ(calls[1].account, "acc2");
    ASSERT_EQ(calls[1].batch.size(), 1u);
    EXPECT_TRUE(calls[1].batch[0].resumed);
    EXPECT_EQ(harness.log("t1", "limit")[0]["data"]["switched_to"], "งานสอง");
}

TEST(Worker, AWorkerEndingAfterTheExitLeavesItsStateForTheReplay)
{
    ScriptedTurns turns;
    RunnerHarness harness(one_team({ member("a", "Alice") }));
    auto const& state = harness.state();
    turns.hold();
    enqueue_message(state, "t1", "a", message("cut off"));
    ASSERT_TRUE(turns.wait_calls(1));
    // Setting shutting_down while the turn is held makes the worker end after the failed turn
    // without clearing its record.
    state->shutting_down = true;
    turns.push(failed("killed"));
    turns.release();
    // No worker holds the state any more, although the record still says running.
    ASSERT_TRUE(RunnerHarness::wait_until([&] { return state.use_count() == 1; }));

    {
        auto runs = state->member_runs.lock();
        auto& run = runs->at("t1/a");
        EXPECT_TRUE(run.running);
        ASSERT_EQ(run.in_flight.size(), 1u);
        EXPECT_EQ(run.in_flight[0].text, "cut off");
        run.running = false; // let the harness end
    }
    // Only the start status is logged: no error and no idle entry follows a turn cut off by
    // shutdown.
    EXPECT_EQ(story(harness), (std::vector<std::string> { "status running" }));
}

} // namespace
} // namespace velmora
