/*
 * Tests send_team_message, which routes a member's message to teammates by name, together with
 * release_held, send_user for owner messages, and team_roster_text. Each delivery is queued for
 * its recipient with a hop one past the sender's and logged as a "msg" entry. It is copied to the
 * boss as cc_mode says. A message past max_hops is held and logged as "held" instead. The team is
 * paused so queues can be read back through queue_of, and the helpers below flatten queues and log
 * entries into short strings for comparison.
 */
#include "runner/delivery.h"
#include "runner/relay.h"
#include "runner/roster.h"
#include "runner_harness.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace velmora {
namespace {

using testing::member;
using testing::queue_of;
using testing::RunnerHarness;

// Four members with Boss as boss_id. Each case varies max_hops and cc_mode.
Config relay_config(uint32_t max_hops, std::string cc_mode)
{
    Team team;
    team.id = "t1";
    team.name = "ทีมทดสอบ";
    team.boss_id = "b";
    team.max_hops = max_hops;
    team.cc_mode = std::move(cc_mode);
    team.agents = { member("b", "Boss"), member("a", "Alice"), member("c", "Carol"), member("d", "Dan") };
    Config config;
    config.teams.push_back(team);
    return config;
}

// "from|hop|wake" per queued message, so a row shows who gets what at a glance.
std::map<std::string, std::vector<std::string>> queues(AppState& state)
{
    std::map<std::string, std::vector<std::string>> out;
    for (auto id : { "a", "b", "c", "d" }) {
        for (auto const& message : queue_of(state, "t1", id))
            out[id].push_back(message.from + "|" + std::to_string(message.hop) + "|" + (message.wake ? "wake" : "wait"));
    }
    return out;
}

// Flattens each of the project's log entries to "kind from>to hop", as in "msg a>c 1". Every entry
// must carry from, to and hop in its data.
std::vector<std::string> logged(RunnerHarness& harness)
{
    std::vector<std::string> out;
    for (auto const& entry : harness.log("t1")) {
        auto const& data = entry["data"];
        out.push_back(entry["kind"].get<std::string>() + " " + data["from"].get<std::string>() + ">"
            + data["to"].get<std::string>() + " " + std::to_string(data["hop"].get<uint32_t>()));
    }
    return out;
}

struct RelayCase {
    char const* name;
    std::string sender;
    std::string to;
    std::optional<uint32_t> sender_hop; // none: the sender has never run
    uint32_t max_hops;
    std::string cc_mode;
    bool ok;
    std::string reply;
    std::map<std::string, std::vector<std::string>> queued;
    std::vector<std::string> logged;
};

// Names match in any case after trimming spaces and leading @ signs, split on commas. "all" means
// everyone but the sender, and a name given twice is delivered twice. One unknown or empty name
// refuses the whole send. The hop is the sender's plus one, or 1 for a sender that never ran, and
// is delivered while it is no more than max_hops, with 0 treated as 1. Copies go to the boss
// except for messages addressed to the boss. "wake" makes copies wake the boss, "off" sends none,
// and any other mode acts as "passive".
TEST(Relay, ResolvesRecipientsCountsHopsAndCopiesTheBoss)
{
    std::string const held = "ข้อความถูกพักไว้ให้เจ้าของตรวจ (ส่งต่อกันเกินจำนวนรอบที่ตั้งไว้) อย่าส่งซ้ำ รอเจ้าของ";
    RelayCase const cases[] = {
        { "all reaches everyone but the sender; the boss gets a copy per other recipient", "a", "  ALL ", 0, 12,
            "passive", true, "ส่งถึง Boss, Carol, Dan แล้ว",
            { { "b", { "Alice|1|wake", "CC: Alice → Carol|1|wait", "CC: Alice → Dan|1|wait" } },
                { "c", { "Alice|1|wake" } }, { "d", { "Alice|1|wake" } } },
            { "msg a>b 1", "msg a>c 1", "msg a>d 1" } },
        { "a sender that never ran sends with hop 1", "c", "dan", std::nullopt, 12, "passive", true,
            "ส่งถึง Dan แล้ว", { { "d", { "Carol|1|wake" } }, { "b", { "CC: Carol → Dan|1|wait" } } },
            { "msg c>d 1" } },
        { "cc_mode wake wakes the boss with its copies", "a", "carol", 3, 12, "wake", true, "ส่งถึง Carol แล้ว",
            { { "c", { "Alice|4|wake" } }, { "b", { "CC: Alice → Carol|4|wake" } } }, { "msg a>c 4" } },
        { "cc_mode off copies nobody", "a", "carol", 0, 12, "off", true, "ส่งถึง Carol แล้ว",
            { { "c", { "Alice|1|wake" } } }, { "msg a>c 1" } },
        { "an unknown cc_mode behaves like passive", "a", "carol", 0, 12, "loud", true, "ส่งถึง Carol แล้ว",
            { { "c", { "Alice|1|wake" } }, { "b", { "CC: Alice → Carol|1|wait" } } }, { "msg a>c 1" } },
        { "boss in any case reaches the boss; the boss gets no copy of its own message", "a", " Boss", 0, 12,
            "passive", true, "ส่งถึง Boss แล้ว", { { "b", { "Alice|1|wake" } } }, { "msg a>b 1" } },
        { "the boss writing to boss reaches nobody", "b", "BOSS", 0, 12, "passive", true, "ส่งถึง  แล้ว", {}, {} },
        { "leading @ and other case; a name twice is a recipient twice", "b", "@@CAROL, carol,d", 0, 12, "passive",
            true, "ส่งถึง Carol, Carol, Dan แล้ว", { { "c", { "Boss|1|wake", "Boss|1|wake" } }, { "d", { "Boss|1|wake" } } },
            { "msg b>c 1", "msg b>c 1", "msg b>d 1" } },
        { "one unknown name delivers nothing", "a", "carol, Zed ", 0, 12, "passive", false,
            "ไม่มีสมาชิกชื่อ 'Zed' ในทีม ใช้ list_team เพื่อดูชื่อ", {}, {} },
        { "a trailing comma names an empty piece", "a", "carol,", 0, 12, "passive", false,
            "ไม่มีสมาชิกชื่อ '' ในทีม ใช้ list_team เพื่อดูชื่อ", {}, {} },
        { "hop equal to the limit is delivered", "a", "c", 11, 12, "passive", true, "ส่งถึง Carol แล้ว",
            { { "c", { "Alice|12|wake" } }, { "b", { "CC: Alice → Carol|12|wait" } } }, { "msg a>c 12" } },
        { "hop past the limit is held for every recipient, queued nowhere, copied to nobody", "a", "c,d", 12, 12,
            "passive", true, held, {}, { "held a>c 13", "held a>d 13" } },
        { "max_hops 0 counts as 1: the first message passes", "a", "c", 0, 0, "off", true, "ส่งถึง Carol แล้ว",
            { { "c", { "Alice|1|wake" } } }, { "msg a>c 1" } },
        { "max_hops 0 counts as 1: its answer is held", "c", "a", 1, 0, "off", true, held, {}, { "held c>a 2" } },
        { "an unknown sender", "x", "c", 0, 12, "passive", false, "ไม่พบผู้ส่ง", {}, {} },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        RunnerHarness harness(relay_config(row.max_hops, row.cc_mode));
        auto const& state = harness.state();
        state->paused_teams.lock()->insert("t1"); // keep the queues for inspection
        // Without sender_hop the member gets no run entry, which is the never-ran case.
        if (row.sender_hop)
            (*state->member_runs.lock())[member_key("t1", row.sender)].hop = *row.sender_hop;

        auto reply = send_team_message(state, "t1", row.sender, row.to, "hello");
        ASSERT_EQ(reply.ok(), row.ok);
        // On refusal the error message takes the place of the reply in the comparison.
        EXPECT_EQ(reply.ok() ? *reply : reply.error().message, row.reply);
        EXPECT_EQ(queues(*state), row.queued);
        EXPECT_EQ(logged(harness), row.logged);
    }
}

// An unknown project id is refused with the not-found message.
TEST(Relay, AnUnknownProjectIsRefused)
{
    RunnerHarness harness(relay_config(12, "passive"));
    auto reply = send_team_message(harness.state(), "nope", "a", "c", "hello");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message, "ไม่พบทีม");
}

// With max_hops 1, a sender hop of 5 gives 6, so the message is held and nothing is queued.
// Releasing it queues it at hop 0 with no boss copy, although cc_mode is wake. It logs a "msg"
// entry whose agent is the sender and whose data is marked released.
TEST(Relay, ReleasingAHeldMessageStartsTheHopCountAgainWithoutCopies)
{
    RunnerHarness harness(relay_config(1, "wake"));
    auto const& state = harness.state();
    state->paused_teams.lock()->insert("t1");
    (*state->member_runs.lock())[member_key("t1", "a")].hop = 5;
    auto reply = send_team_message(state, "t1", "a", "c", "hello");
    ASSERT_TRUE(reply.ok());
    ASSERT_TRUE(queue_of(*state, "t1", "c").empty());

    ASSERT_TRUE(release_held(state, "t1", "a", "c", "hello").ok());
    EXPECT_EQ(queues(*state), (std::map<std::string, std::vector<std::string>> { { "c", { "Alice|0|wake" } } }));
    auto released = harness.log("t1", "msg");
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0]["agent"], "a");
    EXPECT_EQ(released[0]["data"].dump(), R"({"from":"a","to":"c","hop":0,"released":true})");

    // A sender that is gone is named by its id.
    ASSERT_TRUE(release_held(state, "t1", "ghost", "c", "again").ok());
    // The released message is queued from the raw id because no member "ghost" exists.
    EXPECT_EQ(queue_of(*state, "t1", "c").back().from, "ghost");
}

// Owner messages are queued from "you" at hop 0 with wake set and the attachments kept. A "user"
// entry records the recipient and attachments. A project id such as "../t1" is refused, and
// nothing is queued under it.
TEST(Relay, OwnerMessagesAreLoggedAndQueuedFromYou)
{
    RunnerHarness harness(relay_config(12, "passive"));
    auto const& state = harness.state();
    state->paused_teams.lock()->insert("t1");
    ASSERT_TRUE(send_user(state, "t1", "c", "ทำหน้า login", { "src/a.ts" }).ok());
    auto queued = queue_of(*state, "t1", "c");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].from, "you");
    EXPECT_EQ(queued[0].hop, 0u);
    EXPECT_TRUE(queued[0].wake);
    EXPECT_EQ(queued[0].attachments, std::vector<std::string> { "src/a.ts" });
    auto user = harness.log("t1", "user");
    ASSERT_EQ(user.size(), 1u);
    EXPECT_EQ(user[0]["data"].dump(), R"({"to":"c","attachments":["src/a.ts"]})");

    auto refused = send_user(state, "../t1", "c", "x", {});
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(queue_of(*state, "../t1", "c").empty());
}

// The roster starts with the team name. It then gives one line per member in configuration order:
// name, a boss or self mark, provider label, whether the member is running, and the first line of
// its role.
TEST(Relay, TheRosterListsMembersWithMarksProviderStateAndFirstRoleLine)
{
    auto config = relay_config(12, "passive");
    auto& agents = config.teams[0].agents;
    // Only the text before the CRLF is kept, with no stray carriage return in the roster line.
    agents[0].role = "หัวหน้าทีม\r\nบรรทัดสอง";
    agents[1].provider = Provider::Codex;
    agents[1].role = "frontend";
    RunnerHarness harness(config);
    (*harness.state()->member_runs.lock())[member_key("t1", "c")].running = true;

    EXPECT_EQ(team_roster_text(*harness.state(), "t1", "a"),
        "ทีม ทีมทดสอบ\n"
        "- Boss (boss) [Claude] ว่าง: หัวหน้าทีม\n"
        "- Alice (คุณ) [ChatGPT/Codex] ว่าง: frontend\n"
        "- Carol [Claude] กำลังทำงาน: \n"
        "- Dan [Claude] ว่าง: \n");
    EXPECT_EQ(team_roster_text(*harness.state(), "nope", "a"), "ไม่พบทีม");
    (*harness.state()->member_runs.lock())[member_key("t1", "c")].running = false;
}

} // namespace
} // namespace velmora
