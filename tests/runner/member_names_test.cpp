/*
 * Tests the naming rules that keep members' files apart. check_config_names refuses a
 * configuration where two members' names reduce to the same slug, where a name is empty, or where
 * the project id cannot serve as a file or folder name. The path helpers build worktree, branch
 * and memory-file names from those slugs. The error text is compared exactly, naming both members,
 * the team's display name and the shared slug.
 */
#include "runner/member_names.h"
#include "runner/member_paths.h"
#include "runner_harness.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::member;

// "Dev Lead" and "Dev.Lead" both reduce to Dev_Lead, while "Dev-Lead" stays distinct, so a hyphen
// survives. A Thai tone mark becomes an underscore, giving ก_า for both names. An empty expected
// error means the configuration is accepted.
TEST(MemberNames, RefusesConfigurationsWhoseNamesWouldShareFiles)
{
    struct Case {
        char const* name;
        std::string team_id;
        std::vector<std::string> members;
        std::string error; // empty: accepted
    } const cases[] = {
        { "distinct names", "t1", { "Dev Lead", "Dev-Lead", "ดีไซเนอร์" }, "" },
        { "names that slug alike", "t1", { "Dev Lead", "Dev.Lead" },
            "สมาชิก \"Dev Lead\" กับ \"Dev.Lead\" ในทีม \"ทีม\" มีชื่อที่ใช้ร่วม branch โฟลเดอร์งาน และไฟล์บันทึกเดียวกัน (Dev_Lead) เปลี่ยนชื่อคนใดคนหนึ่งก่อนบันทึก" },
        { "Thai names differing only in a tone mark", "t1", { "ก่า", "ก้า" },
            "สมาชิก \"ก่า\" กับ \"ก้า\" ในทีม \"ทีม\" มีชื่อที่ใช้ร่วม branch โฟลเดอร์งาน และไฟล์บันทึกเดียวกัน (ก_า) เปลี่ยนชื่อคนใดคนหนึ่งก่อนบันทึก" },
        { "an empty name", "t1", { "Alice", "" },
            "สมาชิกในทีม \"ทีม\" ต้องมีชื่อ (ชื่อใช้ตั้งชื่อ branch โฟลเดอร์งาน และไฟล์บันทึกของสมาชิก)" },
        { "a project id that climbs out of the logs folder", "../t1", { "Alice" },
            "รหัสทีม: ชื่อ \"../t1\" ใช้เป็นชื่อไฟล์หรือโฟลเดอร์ไม่ได้ (ต้องไม่ว่าง ไม่มี / และไม่ขึ้นต้นด้วย .)" },
        { "an empty project id", "", {}, "รหัสทีม: ชื่อ \"\" ใช้เป็นชื่อไฟล์หรือโฟลเดอร์ไม่ได้ (ต้องไม่ว่าง ไม่มี / และไม่ขึ้นต้นด้วย .)" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        Team team;
        team.id = row.team_id;
        team.name = "ทีม";
        for (size_t i = 0; i < row.members.size(); ++i)
            team.agents.push_back(member("m" + std::to_string(i), row.members[i]));
        Config config;
        config.teams.push_back(team);
        auto checked = check_config_names(config);
        EXPECT_EQ(checked.ok() ? std::string() : checked.error().message, row.error);
    }
}

TEST(MemberNames, WorktreesLiveInTheDataDirectoryUnderSafeNamesOnly)
{
    // Space and slash both become underscores, and the worktree sits at <data>/worktrees/<project
    // id>/<slug>.
    EXPECT_EQ(member_worktree("/data", "t1", "Dev Lead/2").value(), "/data/worktrees/t1/Dev_Lead_2");
    // A ".." project id and an empty member name are refused rather than turned into paths.
    EXPECT_FALSE(member_worktree("/data", "..", "Dev").ok());
    EXPECT_FALSE(member_worktree("/data", "t1", "").ok());
    // Branches take the velmora/ prefix and the member's slug, so the dot becomes an underscore.
    EXPECT_EQ(member_branch("a.b"), "velmora/a_b");
    // A memory file under a folder that does not exist gives an empty result.
    EXPECT_FALSE(member_memory_file("/definitely/missing", "Alice"));
}

} // namespace
} // namespace velmora
