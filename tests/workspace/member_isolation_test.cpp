/*
 * Tests set_isolated, which moves a team member into a git worktree on the branch velmora/<name>
 * and back out. Turning on records isolated, with the worktree as the member's cwd, in the config,
 * which is also saved to the config file; it also logs an info entry. Turning off commits leftover
 * work in the member's name, removes the worktree and keeps the branch. Every refusal or failure
 * leaves the member's record as it was.
 */
#include "base/fs.h"
#include "workspace/member_isolation.h"
#include "worktree_fixture.h"

#include <sys/stat.h>

namespace velmora {
namespace {

using MemberIsolation = testing::WorktreeFixture;

// Texts that set_isolated both returns and logs as info, so each is checked in both places.
std::string const on_text = "Dev Lead ทำงานในพื้นที่แยกบน branch velmora/Dev_Lead";
std::string const off_text = "Dev Lead กลับมาทำงานในโฟลเดอร์โปรเจกต์ · branch velmora/Dev_Lead ยังอยู่ (รวมเข้าได้ภายหลัง)";

TEST_F(MemberIsolation, OnMakesAWorktreeOnTheMemberBranchAndOffCommitsItsWorkAndKeepsTheBranch)
{
    // The member's display name Dev Lead becomes Dev_Lead in the branch and folder names.
    auto folder = worktree("Dev_Lead");
    auto on = set_isolated(state(), dir("t1"), "t1", "dev", true);
    ASSERT_TRUE(on.ok()) << on.error().message;
    EXPECT_EQ(*on, on_text);
    EXPECT_TRUE(record("dev").isolated);
    EXPECT_EQ(record("dev").cwd, folder.string());
    EXPECT_EQ(git(folder, { "rev-parse", "--abbrev-ref", "HEAD" }), "velmora/Dev_Lead");
    EXPECT_EQ(read_file(folder / "README.md").value(), "hello\n");
    auto saved = Json::parse(read_file(state().config_path).value());
    // dev is the second agent of the first team in the saved file.
    EXPECT_EQ(saved["teams"][0]["agents"][1]["cwd"], folder.string());

    // The second call finds the worktree and reuses it, work in it included.
    write(folder / "login.ts", "export {}\n");
    // A second on returns the same text and keeps the files already in the worktree.
    EXPECT_EQ(set_isolated(state(), dir("t1"), "t1", "dev", true).value(), on_text);
    EXPECT_TRUE(std::filesystem::exists(folder / "login.ts"));

    auto off = set_isolated(state(), dir("t1"), "t1", "dev", false);
    ASSERT_TRUE(off.ok()) << off.error().message;
    EXPECT_EQ(*off, off_text);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_FALSE(record("dev").isolated);
    EXPECT_EQ(record("dev").cwd, "");
    // Before the worktree went away, the leftover login.ts was committed on the member's branch
    // with the member as author.
    EXPECT_EQ(git(project(), { "log", "-1", "--format=%an|%s", "velmora/Dev_Lead" }),
        "Dev Lead|Dev Lead: บันทึกงานค้างก่อนปิดพื้นที่แยก");
    EXPECT_EQ(git(project(), { "show", "velmora/Dev_Lead:login.ts" }), "export {}");
    // Nothing was merged into the project folder itself.
    EXPECT_FALSE(std::filesystem::exists(project() / "login.ts"));

    // Back on: the branch that is still there carries the member's earlier work.
    ASSERT_TRUE(set_isolated(state(), dir("t1"), "t1", "dev", true).ok());
    EXPECT_TRUE(std::filesystem::exists(folder / "login.ts"));

    std::vector<std::string> infos;
    for (auto const& entry : m_harness.log("t1", "info")) {
        // Only the entries with empty data are isolation notices; one is logged per call, the
        // repeated on included.
        if (entry["data"] == Json::object())
            infos.push_back(entry["agent"].get<std::string>() + " " + entry["text"].get<std::string>());
    }
    EXPECT_EQ(infos, (std::vector<std::string> { "dev " + on_text, "dev " + on_text, "dev " + off_text, "dev " + on_text }));
}

TEST_F(MemberIsolation, OffForAWorktreeThatIsGoneOnlyClearsTheRecord)
{
    ASSERT_TRUE(set_isolated(state(), dir("t1"), "t1", "dev", true).ok());
    // The worktree is removed without set_isolated, as if by hand.
    git(project(), { "worktree", "remove", "--force", worktree("Dev_Lead").string() });

    // Off still answers the usual text and only clears the record.
    EXPECT_EQ(set_isolated(state(), dir("t1"), "t1", "dev", false).value(), off_text);
    EXPECT_FALSE(record("dev").isolated);
    EXPECT_EQ(record("dev").cwd, "");
}

TEST_F(MemberIsolation, OffKeepsTheWorktreeWhenItsWorkCannotBeCommitted)
{
    ASSERT_TRUE(set_isolated(state(), dir("t1"), "t1", "dev", true).ok());
    auto folder = worktree("Dev_Lead");
    // Another git holding the member's branch: its work cannot be committed.
    write(project() / ".git" / "refs" / "heads" / "velmora" / "Dev_Lead.lock", "");
    write(folder / "draft.txt", "unsaved work\n");

    auto off = set_isolated(state(), dir("t1"), "t1", "dev", false);
    // Off then stops before removing anything: the draft stays, and the answer names the folder
    // that holds it.
    ASSERT_FALSE(off.ok());
    EXPECT_EQ(off.error().message,
        "บันทึกงานค้างของ Dev Lead ไม่สำเร็จ จึงยังไม่ปิดพื้นที่แยก งานยังอยู่ใน " + folder.string());
    EXPECT_EQ(read_file(folder / "draft.txt").value(), "unsaved work\n");
    EXPECT_TRUE(record("dev").isolated);
    EXPECT_EQ(record("dev").cwd, folder.string());
}

TEST_F(MemberIsolation, RefusalsLeaveTheRecordAsItWas)
{
    auto outer = project() / "inner";
    write(outer / "keep.txt", "x");
    auto bare = m_harness.data_dir() / "bare";
    std::filesystem::create_directories(bare);
    auto fresh = m_harness.data_dir() / "fresh";
    std::filesystem::create_directories(fresh);
    git(fresh, { "init", "-q", "-b", "main" });
    {
        auto config = state().config.lock();
        auto base = config->teams.at(0);
        // Each extra team copies t1 with a different folder: a plain folder inside the project, a
        // folder with no repository, a repository with no commit, and no folder at all.
        for (auto [id, cwd] : std::vector<std::pair<std::string, std::string>> {
                 { "sub", outer.string() }, { "plain", bare.string() }, { "new", fresh.string() }, { "nowhere", "" } }) {
            auto copy = base;
            copy.id = id;
            copy.cwd = cwd;
            config->teams.push_back(copy);
        }
    }
    auto const before = state().config.copy();

    struct Case {
        std::string team;
        std::string agent;
        std::string failure;
    } const cases[] = {
        { "t9", "dev", "ไม่พบโปรเจกต์" },
        { "t1", "Dev Lead", "ไม่พบสมาชิก" },
        { "nowhere", "dev", "ไม่พบโฟลเดอร์โปรเจกต์" },
        { "sub", "dev", "ต้องเริ่มใช้ Git ในโปรเจกต์นี้ก่อน (หน้า Git & ย้ายเครื่อง)" },
        { "plain", "dev", "ต้องเริ่มใช้ Git ในโปรเจกต์นี้ก่อน (หน้า Git & ย้ายเครื่อง)" },
        { "new", "dev", "ต้องมี commit แรกก่อน จึงจะแยกพื้นที่งานได้" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.team + " " + row.agent);
        auto answer = set_isolated(state(), dir(row.team), row.team, row.agent, true);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().message, row.failure);
    }
    // No refusal changed the config, made the worktrees folder or logged an info entry.
    EXPECT_EQ(state().config.copy(), before);
    EXPECT_FALSE(std::filesystem::exists(m_harness.data_dir() / "worktrees"));
    EXPECT_TRUE(m_harness.log("t1", "info").empty());
}

TEST_F(MemberIsolation, AFailedWorktreeAddAnswersGitsOwnText)
{
    // A plain folder where the worktree belongs: git will not put a worktree into it.
    write(worktree("Dev_Lead") / "stray.txt", "x");
    // git will not put a worktree into a folder that already holds files; its own text is passed
    // through, and the record stays off.
    auto answer = set_isolated(state(), dir("t1"), "t1", "dev", true);
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.error().message.find("already exists"), std::string::npos) << answer.error().message;
    EXPECT_FALSE(record("dev").isolated);
}

} // namespace
} // namespace velmora
