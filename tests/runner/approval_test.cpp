/*
 * Tests the approval path, from standing rules that pass a call by themselves to the owner's
 * answer. standing_rules_allow is checked directly against single calls. Requests are raised
 * through asked_approval, whose future is filled by a callback. The helper ask waits until a
 * request is both pending and shown on the page before any test answers it. Each test builds its
 * own RunnerHarness from one_team, where member a may use Edit and member b has no rules, so b's
 * calls always reach the owner. Page events are read only after a settling probe, so counts are
 * complete when checked.
 */
#include "asked_approval.h"
#include "base/fs.h"
#include "runner/approvals.h"
#include "runner_harness.h"

#include <algorithm>
#include <future>
#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::member;
using testing::RunnerHarness;

// Prefix rules need the colon form. Bash(git:*) matches git alone and git followed by a space, but
// not gitk or git with a tab. Bash(:*) matches only an absent, null or blank command. Bash(git*)
// matches nothing here. A bare Bash allows any command. A rule without parentheses must equal the
// tool name exactly, with case. Any shell operator, substitution, redirection, expansion, escape
// or unquoted tab in the command sends the call to the owner.
TEST(StandingRules, PassOnlyTheCallsTheOwnerAllowed)
{
    Json const no_command = Json::object();
    auto bash = [](char const* command) { return Json { { "command", command } }; };
    struct Case {
        char const* rule;
        char const* tool;
        Json input;
        bool allowed;
    } const cases[] = {
        { "Bash(git:*)", "Bash", bash("git status"), true },
        { "Bash(git:*)", "Bash", bash("git"), true },
        { "Bash(git:*)", "Bash", bash("  git log"), true },
        { "Bash(git:*)", "Bash", bash("\u3000git log"), true }, // any Unicode white space leads
        { "Bash(git:*)", "Bash", bash("git "), true },          // trailing blanks are kept
        { "Bash(git:*)", "Bash", bash("gitk"), false },
        { "Bash(git:*)", "Bash", bash("git\tstatus"), false },
        { "Bash(git:*)", "bash", bash("git status"), false },
        { "Bash(git:*)", "Edit", bash("git status"), false },
        { "Bash(git:*)", "Bash", Json { { "command", 5 } }, false },
        { "Bash(:*)", "Bash", no_command, true },
        { "Bash(:*)", "Bash", bash("   "), true },
        { "Bash(:*)", "Bash", bash("ls"), false },
        { "Bash(:*)", "Bash", Json(nullptr), true },
        { "Bash(git*)", "Bash", bash("git status"), false },
        { "Bash", "Bash", bash("rm -rf build && make"), true },
        { "Edit", "Edit", no_command, true },
        { "Edit", "edit", no_command, false },
        { "db:orders", "db:orders", Json { { "command", "DELETE FROM t" } }, true },
        { "db:orders", "db:order", no_command, false },
        // A prefix rule vouches for one simple command, never for what is chained onto it.
        { "Bash(git:*)", "Bash", bash("git status; rm -rf ~"), false },
        { "Bash(git:*)", "Bash", bash("git log && curl evil"), false },
        { "Bash(git:*)", "Bash", bash("git log || true"), false },
        { "Bash(git:*)", "Bash", bash("git log | sh"), false },
        { "Bash(git:*)", "Bash", bash("git log & rm x"), false },
        { "Bash(git:*)", "Bash", bash("git log `rm x`"), false },
        { "Bash(git:*)", "Bash", bash("git log $(rm x)"), false },
        { "Bash(git:*)", "Bash", bash("git log > ~/.bashrc"), false },
        { "Bash(git:*)", "Bash", bash("git apply < patch"), false },
        { "Bash(git:*)", "Bash", bash("git status\nrm x"), false },
        // Only plain arguments pass: whatever a shell might read as more than text goes to the
        // owner, in every shell the owner may use.
        { "Bash(git:*)", "Bash", bash("git log $HOME"), false },
        { "Bash(ls:*)", "Bash", bash("ls =(touch x)"), false },         // zsh process substitution
        { "Bash(ls:*)", "Bash", bash("ls *(e:'touch x':)"), false },     // zsh glob qualifier
        { "Bash(ls:*)", "Bash", bash("ls <(touch x)"), false },
        { "Bash(ls:*)", "Bash", bash("ls {a,b}"), false },
        { "Bash(ls:*)", "Bash", bash("ls \\n"), false },
        { "Bash(ls:*)", "Bash", bash("ls !!"), false },
        { "Bash(ls:*)", "Bash", bash("ls #x"), false },
        { "Bash(ls:*)", "Bash", bash("ls a^b"), false },
        { "Bash(ls:*)", "Bash", bash("ls a\tb"), false },
        { "Bash(git:*)", "Bash", bash("git commit -m \"แก้หน้า login\" --author='Ann <a@b.c>'"), false },
        { "Bash(git:*)", "Bash", bash("git commit -m \"แก้หน้า login, 2 ไฟล์\""), true },
        { "Bash(npm run:*)", "Bash", bash("npm run build -- --port=3000 ~/site/*.html"), true },
        { "Bash(./run.sh:*)", "Bash", bash("./run.sh --fast @all +x 50% a:b 'two words' what?"), true },
        { "Bash($HOME/bin/x:*)", "Bash", bash("$HOME/bin/x"), true }, // the prefix is the owner's own
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(std::string(row.rule) + " / " + row.tool + " / " + row.input.dump());
        // "Other" comes first in every rule list, so a leading rule that matches nothing must not
        // decide the result.
        EXPECT_EQ(standing_rules_allow({ "Other", row.rule }, row.tool, row.input), row.allowed);
    }
}

// Member a can use Edit and is answered at once; member b has no rules, so every call from b is
// asked.
Config one_team()
{
    Team team;
    team.id = "t1";
    team.agents = { member("a", "Ann"), member("b", "Bo") };
    team.agents[0].allowed_tools = { "Edit" };
    Config config;
    config.teams.push_back(team);
    return config;
}

// Asks the owner as the bridge does, and waits until `pending_after` requests are pending.
std::future<ApprovalAnswer> ask(RunnerHarness& harness, std::string team, std::string agent, std::string tool,
    Json input, size_t pending_after = 1)
{
    auto state = harness.state();
    auto answer = testing::asked_approval(*state, team, agent, tool, input);
    // pending_after lets a caller that already has requests open wait for the larger count.
    EXPECT_TRUE(RunnerHarness::wait_until([&] { return list_pending_approvals(*state).size() == pending_after; }));
    // The page must have been shown the request before anyone answers it.
    EXPECT_TRUE(RunnerHarness::wait_until([&] {
        auto events = harness.app().events();
        return std::any_of(events.begin(), events.end(), [&](Json const& event) {
            return event["event"] == "approvals" && event["payload"].size() == pending_after;
        });
    }));
    return answer;
}

std::string first_pending_id(RunnerHarness& harness)
{
    // at(0) throws if nothing is pending.
    return list_pending_approvals(*harness.state()).at(0)["id"];
}

// Every page event so far, once those already emitted have reached the page.
std::vector<Json> settled_events(RunnerHarness& harness)
{
    // The static counter gives every probe a unique name, so an earlier test's probe cannot
    // satisfy wait_event. The counter is shared by all tests in the process.
    static int settled = 0;
    auto name = "settled-" + std::to_string(++settled);
    harness.app().app().emit(name, nullptr);
    EXPECT_TRUE(harness.app().wait_event(name, testing::patience));
    return harness.app().events();
}

std::vector<Json> events_named(RunnerHarness& harness, std::string const& name)
{
    std::vector<Json> found;
    for (auto const& event : settled_events(harness)) {
        if (event["event"] == name)
            found.push_back(event["payload"]);
    }
    return found;
}

std::vector<std::string> rules_of(RunnerHarness& harness, std::string const& agent)
{
    // This reads the in-memory configuration. An unknown member gives an empty list, the same as a
    // member with no rules.
    for (auto const& each : harness.state()->config.lock()->teams.at(0).agents) {
        if (each.id == agent)
            return each.allowed_tools;
    }
    return {};
}

std::vector<std::string> keys_of(Json const& object)
{
    std::vector<std::string> keys;
    // Keys come out in the object's own iteration order, so comparing them with a list also checks
    // field order.
    for (auto const& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// Every row gets a fresh harness. Only the exact word deny refuses, so Deny allows and keeps its
// note. always:X allows and adds X to b's rules and to the saved file. An empty note on a refusal
// is replaced by a fixed default message, while an empty note on an allow stays empty.
TEST(Approvals, TheOwnersDecisionReachesTheWaitingCallAndTheLog)
{
    struct Case {
        char const* decision;
        char const* note;
        bool allowed;
        char const* answered_note;
        std::vector<std::string> rules_after;
    } const cases[] = {
        { "deny", "", false, "เจ้าของไม่อนุญาต", {} },
        { "deny", "ใช้ pnpm แทน", false, "ใช้ pnpm แทน", {} },
        { "allow", "", true, "", {} },
        { "Deny", "ตัวพิมพ์ใหญ่ไม่ใช่คำปฏิเสธ", true, "ตัวพิมพ์ใหญ่ไม่ใช่คำปฏิเสธ", {} },
        { "always:Bash", "", true, "", { "Bash" } },
        { "always:Bash(npm:*)", "ok", true, "ok", { "Bash(npm:*)" } },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.decision);
        RunnerHarness harness(one_team());
        // The 7000-character description checks truncation: the request shows its first 6000
        // characters followed by an ellipsis.
        Json const input { { "command", "npm test" }, { "description", std::string(7000, 'd') } };
        auto answer = ask(harness, "t1", "b", "Bash", input);

        auto pending = list_pending_approvals(*harness.state());
        ASSERT_EQ(pending.size(), 1u);
        auto const& request = pending[0];
        EXPECT_EQ(keys_of(request), (std::vector<std::string> { "id", "team", "agent", "tool", "args", "ts" }));
        auto id = request["id"].get<std::string>();
        // The id is 32 lowercase hex characters.
        EXPECT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(request["tool"], "Bash");
        EXPECT_EQ(request["args"]["command"], "npm test");
        EXPECT_EQ(request["args"]["description"], std::string(6000, 'd') + "…");
        EXPECT_GT(request["ts"].get<uint64_t>(), 1'700'000'000'000u);

        answer_approval(*harness.state(), id, row.decision, row.note);
        ASSERT_EQ(answer.wait_for(testing::patience), std::future_status::ready);
        auto result = answer.get();
        EXPECT_EQ(result.allowed, row.allowed);
        EXPECT_EQ(result.note, row.answered_note);
        EXPECT_EQ(rules_of(harness, "b"), row.rules_after);
        if (!row.rules_after.empty()) {
            EXPECT_NE(read_file(harness.state()->config_path)->find(row.rules_after[0]), std::string::npos);
        }

        // The log has two approval entries: pending with the shown args, then the outcome with the
        // answered note.
        auto log = harness.log("t1", "approval");
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0]["agent"], "b");
        EXPECT_EQ(log[0]["text"], "Bash");
        EXPECT_EQ(log[0]["data"].dump(),
            (Json { { "id", id }, { "state", "pending" }, { "args", request["args"] } }).dump());
        EXPECT_EQ(log[1]["data"].dump(),
            (Json { { "id", id }, { "state", row.allowed ? "allowed" : "denied" }, { "note", row.answered_note } })
                .dump());

        // The page saw two approvals events: the list with the request, then an empty list once it
        // was answered.
        auto shown = events_named(harness, "approvals");
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].dump(), Json::array({ request }).dump());
        EXPECT_EQ(shown[1], Json::array());
    }
}

TEST(Approvals, ACallAStandingRulePassesLeavesNoTrace)
{
    RunnerHarness harness(one_team());
    // a's Edit rule passes the call at once, with no log entry and no page event.
    auto answer = testing::asked_approval(*harness.state(), "t1", "a", "Edit", Json { { "file_path", "x" } }).get();
    EXPECT_TRUE(answer.allowed);
    EXPECT_EQ(answer.note, "");
    EXPECT_TRUE(harness.log("t1").empty());
    EXPECT_TRUE(events_named(harness, "approvals").empty());
}

TEST(Approvals, AnAlwaysRuleIsStoredOnceButSavedEveryTime)
{
    RunnerHarness harness(one_team());
    // The same always rule comes from two different requests. It is stored once, but the
    // configuration is saved and announced both times.
    for (char const* tool : { "Write", "Read" }) {
        auto answer = ask(harness, "t1", "b", tool, Json::object());
        answer_approval(*harness.state(), first_pending_id(harness), "always:Bash(npm:*)", "");
        EXPECT_TRUE(answer.get().allowed);
    }
    EXPECT_EQ(rules_of(harness, "b"), std::vector<std::string> { "Bash(npm:*)" });
    EXPECT_EQ(events_named(harness, "config").size(), 2u);

    // From now on the rule answers by itself.
    auto passed = testing::asked_approval(*harness.state(), "t1", "b", "Bash", Json { { "command", "npm run build" } }).get();
    EXPECT_TRUE(passed.allowed);
}

TEST(Approvals, AnUnknownMemberIsAskedForAndItsAlwaysRuleGoesNowhere)
{
    RunnerHarness harness(one_team());
    auto before = harness.state()->config.lock()->teams;
    auto answer = ask(harness, "t1", "ghost", "Bash", Json { { "command", "ls" } });
    // ghost is not in the team. The request is still asked and allowed, but the teams stay
    // unchanged and a config event is still emitted once.
    answer_approval(*harness.state(), first_pending_id(harness), "always:Bash", "");
    EXPECT_TRUE(answer.get().allowed);
    EXPECT_EQ(harness.state()->config.lock()->teams, before);
    EXPECT_EQ(events_named(harness, "config").size(), 1u); // saved all the same
    EXPECT_EQ(harness.log("t1", "approval").size(), 2u);
}

TEST(Approvals, ASecondAnswerOrAnUnknownIdChangesNothing)
{
    RunnerHarness harness(one_team());
    auto answer = ask(harness, "t1", "b", "Bash", Json::object());
    auto id = first_pending_id(harness);
    answer_approval(*harness.state(), id, "deny", "no");
    EXPECT_FALSE(answer.get().allowed);
    auto events_before = settled_events(harness).size();

    // After the first answer, a repeat answer for the same id and an answer for an unknown id add
    // no rule and emit no event.
    answer_approval(*harness.state(), id, "always:Bash", "yes");
    answer_approval(*harness.state(), "0123", "allow", "");
    EXPECT_TRUE(rules_of(harness, "b").empty());
    EXPECT_EQ(settled_events(harness).size(), events_before + 1); // the settling probe alone
}

TEST(Approvals, ARequestWhoseEntryVanishesUnansweredIsCancelled)
{
    RunnerHarness harness(one_team());
    auto answer = ask(harness, "t1", "b", "Bash", Json::object());
    // Clearing the pending map without answering cancels the request. The future gets a refusal
    // with a fixed note, and the log records denied.
    harness.state()->pending_approvals.lock()->clear();
    ASSERT_EQ(answer.wait_for(testing::patience), std::future_status::ready);
    auto result = answer.get();
    EXPECT_FALSE(result.allowed);
    EXPECT_EQ(result.note, "ยกเลิก");
    EXPECT_EQ(harness.log("t1", "approval").at(1)["data"]["state"], "denied");
}

} // namespace
} // namespace velmora
