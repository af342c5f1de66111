/*
 * Tests the pending file, which keeps members' undelivered messages across restarts. parse_pending
 * reads it strictly, save_pending writes it, and resume_pending restores queues at start. Saving
 * writes each member's in-flight batch first, marked resumed, then its queue, and skips messages
 * from "system". Replay restores members still in the configuration and wakes them; a malformed
 * file restores nothing. Several tests pause the team through paused_teams, so restored queues
 * stay in place for inspection instead of running.
 */
#include "base/fs.h"
#include "runner/delivery.h"
#include "runner/event_log.h"
#include "runner/pending.h"
#include "runner_harness.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velmora {
namespace {

using testing::member;
using testing::queue_of;
using testing::RunnerHarness;
using testing::ScriptedTurns;

// Alice (a) and Carol (c) in project t1, enough for one member to be busy while another is
// restored empty.
Config two_members()
{
    Team team;
    team.id = "t1";
    team.agents = { member("a", "Alice"), member("c", "Carol") };
    Config config;
    config.teams.push_back(team);
    return config;
}

// A file is accepted only as a whole. Each message needs from, text, hop and wake, and hop must
// fit in an unsigned 32-bit value. Repeated keys, a null resumed, non-text attachments, trailing
// text or a cut-off file reject everything. Unknown keys and trailing whitespace are accepted.
TEST(PendingFile, ReadsWholeFilesOrNothing)
{
    struct Case {
        char const* name;
        std::string text;
        bool ok;
    } const cases[] = {
        { "empty object", "{}", true },
        { "required keys, defaults for the rest, unknown keys ignored",
            R"({"t1/a":[{"from":"you","text":"x","hop":0,"wake":true,"extra":[1]}]} )", true },
        { "missing wake", R"({"t1/a":[{"from":"you","text":"x","hop":0}]})", false },
        { "a key given twice", R"({"t1/a":[{"from":"you","text":"x","hop":0,"wake":true,"wake":false}]})", false },
        { "a member key given twice", R"({"t1/a":[],"t1/a":[]})", false },
        { "hop past 32 bits", R"({"t1/a":[{"from":"you","text":"x","hop":4294967296,"wake":true}]})", false },
        { "negative hop", R"({"t1/a":[{"from":"you","text":"x","hop":-1,"wake":true}]})", false },
        { "null resumed", R"({"t1/a":[{"from":"you","text":"x","hop":0,"wake":true,"resumed":null}]})", false },
        { "attachment not text", R"({"t1/a":[{"from":"you","text":"x","hop":0,"wake":true,"attachments":[1]}]})", false },
        { "trailing text", "{} x", false },
        { "cut short by a crash", R"({"t1/a":[{"from":"you","te)", false },
        { "not an object", "[]", false },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse_pending(row.text).ok(), row.ok);
    }
}

TEST(PendingFile, SavesInFlightBatchesAsResumedBeforeTheQueueWithoutSystemNotices)
{
    RunnerHarness harness(two_members());
    auto& state = *harness.state();
    {
        auto runs = state.member_runs.lock();
        auto& alice = (*runs)["t1/a"];
        // Message fields are positional: from, text, hop, wake, resumed, attachments. Only the
        // owner's message survives the save, because the system notice is dropped.
        alice.in_flight = { { "system", "notice", 0, true, false, {} }, { "you", "first", 0, true, false, { "a.txt" } } };
        alice.queue = { { "Carol", "second", 2, true, false, {} } };
        (*runs)["t1/c"].in_flight = { { "system", "only a notice", 0, true, false, {} } };
        (*runs)["t1/idle"];
    }
    ASSERT_TRUE(save_pending(state).ok());
    // In-flight messages come first with resumed true and an in_flight_since field. Queued
    // messages follow with resumed false, no in_flight_since, and an empty attachments list
    // written out.
    EXPECT_EQ(read_file(pending_path(state)).value(),
        R"({"t1/a":[{"from":"you","text":"first","hop":0,"wake":true,"resumed":true,"attachments":["a.txt"],"in_flight_since":0},)"
        R"({"from":"Carol","text":"second","hop":2,"wake":true,"resumed":false,"attachments":[]}],"t1/c":[]})");
    struct stat info {};
    ASSERT_EQ(stat(pending_path(state).c_str(), &info), 0);
    // Only the permission bits are compared: read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // After the exit's last save, a late message changes the queue but not the file.
    state.shutting_down = true;
    auto before = read_file(pending_path(state)).value();
    enqueue_message(harness.state(), "t1", "c", { "you", "late", 0, false, false, {} });
    EXPECT_EQ(read_file(pending_path(state)).value(), before);
}

// The file names a member no longer configured and a key without a slash, and both are skipped.
// Alice's two messages run as one batch in file order, keeping their resumed flags. Each restored
// member gets one info notice, Carol included despite her empty list.
TEST(PendingFile, ReplayRestoresKnownMembersAndWakesThem)
{
    ScriptedTurns turns;
    RunnerHarness harness(two_members());
    auto const& state = harness.state();
    ASSERT_TRUE(write_file_atomic(pending_path(*state),
        R"({"t1/a":[{"from":"you","text":"was running","hop":0,"wake":true,"resumed":true},)"
        R"({"from":"Carol","text":"was waiting","hop":1,"wake":true}],)"
        R"("t1/c":[],"t1/removed":[{"from":"you","text":"x","hop":0,"wake":true}],"noslash":[]})",
        0600)
                    .ok());
    resume_pending(state);
    // Waits for the scripted turn to start and then for the runner to go idle, so the recorded
    // calls are complete when read.
    ASSERT_TRUE(turns.wait_calls(1));
    ASSERT_TRUE(harness.wait_idle());

    auto calls = turns.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].agent, "a");
    ASSERT_EQ(calls[0].batch.size(), 2u);
    EXPECT_EQ(calls[0].batch[0].text, "was running");
    EXPECT_TRUE(calls[0].batch[0].resumed);
    EXPECT_EQ(calls[0].batch[1].text, "was waiting");
    EXPECT_FALSE(calls[0].batch[1].resumed);

    auto notices = harness.log("t1", "info");
    ASSERT_EQ(notices.size(), 2u); // Alice and Carol, also for Carol's empty entry
    for (auto const& notice : notices)
        EXPECT_EQ(notice["text"], "กู้งานที่ค้างจากการปิดแอปครั้งก่อน");
    // The removed member gets no queue.
    EXPECT_TRUE(queue_of(*state, "t1", "removed").empty());
}

// A crash between a turn's result line and the save that drops its batch: the next start
// leaves the finished batch out, and says so in the file at once, before any turn runs.
TEST(PendingFile, AFinishedBatchLeftInFlightIsDroppedFromTheFileAtStart)
{
    RunnerHarness harness(two_members());
    auto const& state = harness.state();
    // Paused, so no turn runs and the file shows only what resume_pending itself wrote.
    state->paused_teams.lock()->insert("t1");
    ASSERT_TRUE(write_file_atomic(pending_path(*state),
        R"({"t1/a":[{"from":"you","text":"ran","hop":0,"wake":true,"resumed":true,"in_flight_since":0},)"
        R"({"from":"you","text":"waits","hop":0,"wake":true}]})",
        0600)
                    .ok());
    // Logged after the batch went in flight at time 0, this "usage" entry plays the turn's result
    // line, so resume_pending treats that batch as finished.
    log_team_event(*state, "t1", "a", "usage", "");
    resume_pending(state);
    ASSERT_EQ(queue_of(*state, "t1", "a").size(), 1u);
    // The file is rewritten with only the waiting message. It now carries resumed false and empty
    // attachments.
    EXPECT_EQ(read_file(pending_path(*state)).value(),
        R"({"t1/a":[{"from":"you","text":"waits","hop":0,"wake":true,"resumed":false,"attachments":[]}]})");
}

// Carol's message lacks text, which rejects the whole file. Alice's well-formed message is not
// restored either, and no notice is logged.
TEST(PendingFile, AMalformedFileRestoresNothing)
{
    RunnerHarness harness(two_members());
    auto const& state = harness.state();
    state->paused_teams.lock()->insert("t1");
    ASSERT_TRUE(write_file_atomic(pending_path(*state),
        R"({"t1/a":[{"from":"you","text":"fine","hop":0,"wake":true}],"t1/c":[{"from":"you","hop":0,"wake":true}]})", 0600)
                    .ok());
    resume_pending(state);
    EXPECT_TRUE(queue_of(*state, "t1", "a").empty());
    EXPECT_TRUE(harness.log("t1").empty());
}

} // namespace
} // namespace velmora
