/*
 * These tests cover merge_member_branch, which merges a team member's isolated branch into the
 * project's main checkout. The fixture isolates member "dev" of team "t1" before each test, so
 * every test starts with a worktree named Dev_Lead on branch velmora/Dev_Lead. Each test commits
 * on one or both sides, calls the merge, and then checks the git history, the files, any leftover
 * merge state and the info events that were logged. The cases are a clean merge logged once, an
 * aborted conflict, failures that keep the owner's work, auto-commit of uncommitted work when the
 * member is idle, and lookup failures.
 */
#include "base/fs.h"
#include "runner/member_run.h"
#include "workspace/member_isolation.h"
#include "workspace/member_merge.h"
#include "worktree_fixture.h"

namespace velmora {
namespace {

// Expected refusal for the conflict test: it names both files that that test edits differently on
// each side.
std::string const conflict_text = "รวมไม่ได้เพราะแก้ไฟล์เดียวกันคนละแบบ (ยกเลิกการรวมแล้ว main ไม่เปลี่ยน): README.md, notes.txt. "
                                  "ให้ Dev Lead รัน `git merge main` ในพื้นที่ของตัวเอง แก้ conflict แล้วแจ้งใหม่";

class MemberMerge : public testing::WorktreeFixture {
protected:
    void SetUp() override
    {
        WorktreeFixture::SetUp();
        // Isolation must succeed here. Otherwise every test would run against the shared project
        // folder instead of a member worktree.
        ASSERT_TRUE(set_isolated(state(), dir("t1"), "t1", "dev", true).ok());
    }

    // Worktree of member "dev". Its folder name Dev_Lead matches the branch suffix in
    // velmora/Dev_Lead and the display name "Dev Lead" in messages.
    std::filesystem::path folder() const { return worktree("Dev_Lead"); }

    // Writes the running flag straight into the shared member_runs map, under its lock and keyed
    // by member_key. This pretends a run is in progress without starting one.
    void set_running(bool running)
    {
        (*state().member_runs.lock())[member_key("t1", "dev")].running = running;
    }

    /// The info events that report a merge.
    std::vector<Json> merge_events()
    {
        std::vector<Json> merged;
        // Only info entries whose data carries a "merged" key count, so other info notices never
        // change the totals.
        for (auto const& entry : m_harness.log("t1", "info")) {
            if (entry["data"].contains("merged"))
                merged.push_back(entry);
        }
        return merged;
    }
};

TEST_F(MemberMerge, MergesTheBranchAsVelmoraAndLogsItOnce)
{
    // Both sides move before merging, so git cannot fast-forward and must create a merge commit
    // with two parents.
    commit(folder(), "login.ts", "export {}\n", "login");
    commit(project(), "main.txt", "main\n", "main moves on");

    // The member is typed with surrounding spaces, "@@" and different case, yet it resolves to Dev
    // Lead.
    auto merged = merge_member_branch(state(), dir("t1"), "t1", "  @@DEV lead ");
    ASSERT_TRUE(merged.ok()) << merged.error().message;
    EXPECT_EQ(*merged, "รวมงานของ Dev Lead เข้า main แล้ว (1 file changed, 1 insertion(+))");
    // The commit author is the Velmora identity, and the subject names the member and its branch.
    EXPECT_EQ(git(project(), { "log", "-1", "--format=%an <%ae>|%s" }),
        "Velmora <velmora@velmora.local>|รวมงานของ Dev Lead (velmora/Dev_Lead)");
    // The second parent of the merge commit is the member branch tip, which proves a real merge
    // took place.
    EXPECT_EQ(git(project(), { "rev-parse", "HEAD^2" }), git(project(), { "rev-parse", "velmora/Dev_Lead" }));
    EXPECT_EQ(read_file(project() / "login.ts").value(), "export {}\n");
    // The repository's own identity is left alone.
    EXPECT_EQ(run_git(state().path_env, project(), "git", { "config", "--local", "user.name" }, 10).out, "");

    auto events = merge_events();
    // There is exactly one merge event. Its agent is the member id "dev", not the typed name, and
    // its text equals the returned summary.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["agent"], "dev");
    EXPECT_EQ(events[0]["text"], *merged);
    EXPECT_EQ(events[0]["data"], (Json { { "merged", "velmora/Dev_Lead" } }));

    // Merged already: nothing new, a success, and no second event.
    EXPECT_EQ(merge_member_branch(state(), dir("t1"), "t1", "dev").value(), "Dev Lead ไม่มีงานใหม่ให้รวม");
    EXPECT_EQ(merge_events().size(), 1u);
    // Merging leaves the member in its worktree.
    EXPECT_TRUE(record("dev").isolated);
}

TEST_F(MemberMerge, AConflictIsAbortedAndNamesTheFiles)
{
    commit(folder(), "README.md", "hello from dev\n", "dev edit");
    commit(folder(), "notes.txt", "dev notes\n", "dev notes");
    commit(project(), "README.md", "hello from owner\n", "owner edit");
    commit(project(), "notes.txt", "owner notes\n", "owner notes");
    // HEAD is recorded before the merge so the test can prove the aborted merge left main where it
    // was.
    auto head = git(project(), { "rev-parse", "HEAD" });

    auto merged = merge_member_branch(state(), dir("t1"), "t1", "dev");
    ASSERT_FALSE(merged.ok());
    EXPECT_EQ(merged.error().message, conflict_text);
    EXPECT_EQ(git(project(), { "rev-parse", "HEAD" }), head);
    // No MERGE_HEAD means no merge is left in progress. An empty tracked status means no conflict
    // markers remain in the checkout.
    EXPECT_FALSE(run_git(state().path_env, project(), "git", { "rev-parse", "-q", "--verify", "MERGE_HEAD" }, 10).ok);
    EXPECT_EQ(git(project(), { "status", "--porcelain", "--untracked-files=no" }), "");
    EXPECT_EQ(read_file(project() / "README.md").value(), "hello from owner\n");
    // A failed merge logs no merge event.
    EXPECT_TRUE(merge_events().empty());
}

TEST_F(MemberMerge, AnotherFailureIsShownAndLosesNothingOfTheOwner)
{
    commit(folder(), "README.md", "hello from dev\n", "dev edit");
    // An uncommitted owner edit to a file the merge would change makes git refuse before touching
    // anything.
    write(project() / "README.md", "owner's unsaved edit\n");

    auto merged = merge_member_branch(state(), dir("t1"), "t1", "dev");
    ASSERT_FALSE(merged.ok());
    // rfind with position 0 is a prefix test. The message must start with the generic failure
    // prefix and still name the blocking file.
    EXPECT_EQ(merged.error().message.rfind("รวมไม่ได้: ", 0), 0u) << merged.error().message;
    EXPECT_NE(merged.error().message.find("README.md"), std::string::npos) << merged.error().message;
    EXPECT_EQ(read_file(project() / "README.md").value(), "owner's unsaved edit\n");
}

TEST_F(MemberMerge, AnUnfinishedMergeOfTheOwnerIsNotAborted)
{
    git(project(), { "checkout", "-q", "-b", "side" });
    commit(project(), "README.md", "side\n", "side");
    git(project(), { "checkout", "-q", "main" });
    commit(project(), "README.md", "main\n", "main");
    // The owner's own merge of "side" conflicts on README.md. It stays unfinished, and the owner
    // resolves it in the working tree without committing.
    auto owner = run_git(state().path_env, project(), "git",
        { "-c", "user.name=Owner", "-c", "user.email=owner@example.invalid", "merge", "side" }, 30);
    ASSERT_FALSE(owner.ok);
    write(project() / "README.md", "resolved by the owner\n");
    commit(folder(), "login.ts", "export {}\n", "login");

    auto merged = merge_member_branch(state(), dir("t1"), "t1", "dev");
    ASSERT_FALSE(merged.ok());
    EXPECT_EQ(merged.error().message.rfind("รวมไม่ได้: ", 0), 0u) << merged.error().message;
    // MERGE_HEAD survives, so the failed member merge did not abort the owner's merge, and the
    // owner's resolution is kept.
    EXPECT_TRUE(run_git(state().path_env, project(), "git", { "rev-parse", "-q", "--verify", "MERGE_HEAD" }, 10).ok);
    EXPECT_EQ(read_file(project() / "README.md").value(), "resolved by the owner\n");
}

TEST_F(MemberMerge, UncommittedWorkIsCommittedFirstUnlessTheMemberIsRunning)
{
    write(folder() / "draft.txt", "draft\n");
    // While the member is running, its uncommitted draft is not committed, so the merge is refused
    // and nothing reaches main.
    set_running(true);
    auto refused = merge_member_branch(state(), dir("t1"), "t1", "dev");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "Dev Lead กำลังทำงานอยู่ รอให้จบรอบก่อนแล้วค่อยรวม");
    EXPECT_FALSE(std::filesystem::exists(project() / "draft.txt"));

    set_running(false);
    // Once the member is idle, the draft is first committed on the member branch under a fixed
    // subject and then merged.
    auto merged = merge_member_branch(state(), dir("t1"), "t1", "dev");
    ASSERT_TRUE(merged.ok()) << merged.error().message;
    EXPECT_EQ(read_file(project() / "draft.txt").value(), "draft\n");
    EXPECT_EQ(git(project(), { "log", "-1", "--format=%s", "velmora/Dev_Lead" }), "Dev Lead: บันทึกงานก่อนรวม");

    // Committed work of a running member is merged while it works.
    commit(folder(), "more.txt", "more\n", "more");
    set_running(true);
    EXPECT_TRUE(merge_member_branch(state(), dir("t1"), "t1", "dev").ok());
    EXPECT_TRUE(std::filesystem::exists(project() / "more.txt"));
    set_running(false);
}

TEST_F(MemberMerge, UnknownProjectsAndMembersAreNamed)
{
    // Each row names a lookup that must fail with a specific message. Unknown team, unknown member
    // (the "@" is kept as typed) and empty name are separate cases. Ann is a known member without
    // an isolated branch, so she gets a different message.
    struct Case {
        std::string team;
        std::string member;
        std::string failure;
    } const cases[] = {
        { "t9", "dev", "ไม่พบโปรเจกต์" },
        { "t1", "@nobody", "ไม่มีสมาชิกชื่อ '@nobody'" },
        { "t1", "", "ไม่มีสมาชิกชื่อ ''" },
        { "t1", "Ann", "Ann ยังไม่มีงานใน branch แยก" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.team + " " + row.member);
        auto merged = merge_member_branch(state(), dir(row.team), row.team, row.member);
        ASSERT_FALSE(merged.ok());
        EXPECT_EQ(merged.error().message, row.failure);
    }
    // This check comes last because it mutates the config: an empty cwd on the first team yields
    // the missing-project-folder message.
    state().config.lock()->teams.at(0).cwd = "";
    EXPECT_EQ(merge_member_branch(state(), dir("t1"), "t1", "dev").error().message, "ไม่พบโฟลเดอร์โปรเจกต์");
}

} // namespace
} // namespace velmora
