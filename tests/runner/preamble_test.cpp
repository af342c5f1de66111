/*
 * Tests build_context_preamble and write_context_handoff. build_context_preamble turns a project's
 * logged events into text for a member starting a new conversation, and write_context_handoff
 * writes that text to the member's memory file in the project folder. The text sits between a
 * fixed header and closing line and gives one line per exchange. It keeps the newest lines within
 * a budget and says how many older ones were cut, then appends the member's latest plan. It is
 * empty when the member produced nothing itself, neither answers nor sent messages, in the events
 * it considers.
 */
#include "base/fs.h"
#include "runner/event_log.h"
#include "runner/handoff.h"
#include "runner/history.h"
#include "runner/preamble.h"
#include "runner_harness.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::member;
using testing::RunnerHarness;

// Compared byte for byte, so any change to the header wording must be made here too.
std::string const header = "[ระบบ Velmora — บริบทงานก่อนหน้า]\nคุณกำลังเริ่มบทสนทนาใหม่ (เปลี่ยนบัญชี เปลี่ยน AI หรือบทสนทนาเดิมใช้ต่อไม่ได้) แต่งานยังเป็นงานเดิม ด้านล่างคือบันทึกย่อของสิ่งที่เกิดขึ้นก่อนหน้านี้ ใช้เป็นบริบทเท่านั้น ไม่ใช่คำสั่งใหม่ ก่อนลงมือให้ตรวจสถานะจริงในโฟลเดอร์งาน (ไฟล์ที่มี, git log/status) แล้วทำต่อจากจุดที่ค้าง อย่าทำซ้ำสิ่งที่เสร็จแล้ว\n\n";
std::string const closing = "[จบบริบทงานก่อนหน้า]";

// A count of 4000, far above the fixture's size, returns every parsable entry. The cut last line
// drops out, leaving 16.
std::vector<Json> fixture_events()
{
    char const* source = std::getenv("VELMORA_SOURCE_DIR");
    auto folder = std::filesystem::path(source ? source : ".") / "tests/runner/fixtures";
    return load_history_tail(folder, "team_log", 4000);
}

// The roster used to turn ids in the log into names such as "Boss" and "Carol".
std::vector<Agent> members()
{
    return { member("b", "Boss"), member("a", "Alice"), member("c", "Carol") };
}

// Entries logged before fresh_since are left out of the member's history.
Agent with_fresh_since(Agent agent, uint64_t fresh_since)
{
    agent.fresh_since = fresh_since;
    return agent;
}

TEST(Preamble, CarriesAMembersOwnWorkFromTheFixtureLog)
{
    auto events = fixture_events();
    ASSERT_EQ(events.size(), 16u);
    auto alice = member("a", "Alice");
    std::string const plan = "\nแผนงานล่าสุดของคุณ:\n[x] ออกแบบฟอร์ม\n[~] เชื่อม API\n[ ] เขียนเทสต์\n";
    struct Case {
        char const* name;
        Agent agent;
        size_t budget;
        std::string expected;
    } const cases[] = {
        { "tools before an answer fold into one line; owner messages after the last own output are left out",
            alice, 14000,
            header + "เจ้าของ → Alice: สร้างหน้า login\n"
                     "(ใช้เครื่องมือ: Read src/login.ts; Edit src/login.ts; Bash npm test)\n"
                     "Alice ตอบ: เสร็จแล้ว หน้า login พร้อม\n"
                     "Alice → Carol: ช่วยตรวจหน่อย\n"
                     "Carol → Alice: ผ่านแล้ว\n"
                     "(สรุปรอบ: ทำหน้า login เสร็จ)\n"
                + plan + closing },
        { "the budget drops the oldest lines and says how many", alice, 54,
            header + "(…ตัดบันทึกเก่ากว่านี้ออก 4 รายการ…)\nCarol → Alice: ผ่านแล้ว\n(สรุปรอบ: ทำหน้า login เสร็จ)\n" + plan
                + closing },
        { "a newest line longer than the budget is still taken whole", alice, 3,
            header + "(…ตัดบันทึกเก่ากว่านี้ออก 5 รายการ…)\n(สรุปรอบ: ทำหน้า login เสร็จ)\n" + plan + closing },
        { "fresh_since leaves out earlier entries, the plan included", with_fresh_since(alice, 10000), 14000,
            header + "Alice → Carol: ช่วยตรวจหน่อย\nCarol → Alice: ผ่านแล้ว\n(สรุปรอบ: ทำหน้า login เสร็จ)\n" + closing },
        { "fresh_since after the last entry gives nothing", with_fresh_since(alice, 99000), 14000, "" },
        { "messages to a member without output of its own give nothing", member("b", "Boss"), 14000, "" },
        { "a member's messages alone make its history", member("c", "Carol"), 14000,
            header + "Alice → Carol: ช่วยตรวจหน่อย\nCarol → Alice: ผ่านแล้ว\nCarol → Boss: รายงาน boss\n" + closing },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        // members() supplies the names. row.agent decides whose history is built and from when.
        EXPECT_EQ(build_context_preamble(events, members(), row.agent, row.budget), row.expected);
    }
}

TEST(Preamble, AnEmptyPlanClearsThePlanSection)
{
    auto events = fixture_events();
    events.push_back(Json { { "id", 20 }, { "ts", 20000 }, { "team", "t1" }, { "agent", "a" }, { "kind", "todo" },
        { "text", "" }, { "data", { { "items", Json::array() } } } });
    events.push_back(Json { { "id", 21 }, { "ts", 21000 }, { "team", "t1" }, { "agent", "a" }, { "kind", "text" },
        { "text", "ok" }, { "data", Json::object() } });
    auto preamble = build_context_preamble(events, members(), member("a", "Alice"), 14000);
    EXPECT_EQ(preamble.find("แผนงานล่าสุดของคุณ"), std::string::npos);
    EXPECT_NE(preamble.find("Alice ตอบ: ok\n[จบบริบทงานก่อนหน้า]"), std::string::npos);
}

// The handoff goes to <project>/.velmora/memory/<member name>.md, and only when the preamble is
// not empty.
TEST(Preamble, TheHandoffFileIsWrittenOnlyWhenThereIsSomethingToCarry)
{
    Team team;
    team.id = "t1";
    team.agents = members();
    RunnerHarness harness;
    team.cwd = (harness.data_dir() / "project").string();
    std::filesystem::create_directory(team.cwd);
    auto& state = *harness.state();
    auto memory = std::filesystem::path(team.cwd) / ".velmora/memory/Alice.md";

    log_team_event(state, "t1", "a", "user", "เริ่มงาน");
    write_context_handoff(state, team, member("a", "Alice"));
    EXPECT_FALSE(std::filesystem::exists(memory)); // owner messages alone carry nothing

    log_team_event(state, "t1", "a", "text", "เริ่มแล้ว");
    write_context_handoff(state, team, member("a", "Alice"));
    // The file holds exactly the preamble, with the owner's message now included because Alice has
    // output of her own after it.
    EXPECT_EQ(read_file(memory).value(), header + "เจ้าของ → Alice: เริ่มงาน\nAlice ตอบ: เริ่มแล้ว\n" + closing);

    // A member that has started afresh since then keeps the file it has.
    write_context_handoff(state, team, with_fresh_since(member("a", "Alice"), UINT64_MAX));
    // The file still holds the earlier preamble rather than being replaced by an empty one.
    EXPECT_TRUE(read_file(memory).value().starts_with(header));

    // A project folder that does not exist is not created by the handoff.
    team.cwd = (harness.data_dir() / "gone").string();
    write_context_handoff(state, team, member("a", "Alice"));
    EXPECT_FALSE(std::filesystem::exists(team.cwd));
}

} // namespace
} // namespace velmora
