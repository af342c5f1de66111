/*
 * Calls the worktree report functions directly against the fixture's real repository. Members are
 * first isolated with set_isolated. worktree_status then reports each member's branch, path, ahead
 * and behind counts against the project branch, uncommitted files and a diff stat. worktree_diff
 * gives the member's side of the branch or git's own text when the branch is missing, and
 * count_revisions turns a git range into a number.
 */
#include "workspace/member_git.h"
#include "workspace/member_isolation.h"
#include "workspace/worktree_report.h"
#include "worktree_fixture.h"

namespace velmora {
namespace {

using WorktreeReport = testing::WorktreeFixture;

TEST_F(WorktreeReport, StatusCountsEachMemberBranchAgainstTheProjectBranch)
{
    // dev's worktree is worktree("Dev_Lead"), the name "Dev Lead" with its space made an
    // underscore.
    ASSERT_TRUE(set_isolated(state(), dir("t1"), "t1", "dev", true).ok());
    // Ann had a worktree once; her branch stays after isolation is turned off.
    ASSERT_TRUE(set_isolated(state(), dir("t1"), "t1", "ann", true).ok());
    // With isolation off, ann's path is empty and isolated is false, yet has_branch stays true,
    // and main's later commit makes her behind 1.
    ASSERT_TRUE(set_isolated(state(), dir("t1"), "t1", "ann", false).ok());
    auto folder = worktree("Dev_Lead");
    commit(folder, "a.txt", "one\n", "a");
    commit(folder, "b.txt", "two\n", "b");
    // Traced counts for dev: commits a and b give ahead 2, and this commit on main gives behind 1.
    commit(project(), "main.txt", "main\n", "main moves on");
    // These two uncommitted files make uncommitted 2 but are absent from stat, which counts only
    // a.txt and b.txt.
    write(folder / "wip1.txt", "x");
    write(folder / "wip2.txt", "y");

    auto status = worktree_status(state(), dir("t1"), "t1");
    auto const expected = Json::parse(R"json({"base":"main","members":[
        {"agent":"boss","isolated":false,"branch":"velmora/Boss","has_branch":false,"path":"","ahead":0,"behind":0,
         "uncommitted":0,"stat":""},
        {"agent":"dev","isolated":true,"branch":"velmora/Dev_Lead","has_branch":true,"path":"FOLDER","ahead":2,
         "behind":1,"uncommitted":2,"stat":"2 files changed, 2 insertions(+)"},
        {"agent":"ann","isolated":false,"branch":"velmora/Ann","has_branch":true,"path":"","ahead":0,"behind":1,
         "uncommitted":0,"stat":""}]})json");
    auto with_folder = expected;
    // Only dev's row has a worktree path, taken from the fixture's data folder.
    with_folder["members"][1]["path"] = folder.string();
    EXPECT_EQ(status, with_folder);
    // The dump must begin with base, so the result keeps its keys in insertion order.
    EXPECT_EQ(status.dump().find(R"({"base")"), 0u); // keys in their order

    // An unknown team and a project folder that no longer exists both give an empty array rather
    // than an error.
    EXPECT_EQ(worktree_status(state(), dir("t9"), "t9"), Json::array());
    state().config.lock()->teams.at(0).cwd = (m_harness.data_dir() / "gone").string();
    EXPECT_EQ(worktree_status(state(), dir("t1"), "t1"), Json::array());
}

TEST_F(WorktreeReport, DiffShowsTheMemberBranchAndGitsOwnTextWithoutOne)
{
    ASSERT_TRUE(set_isolated(state(), dir("t1"), "t1", "dev", true).ok());
    commit(worktree("Dev_Lead"), "README.md", "hello\nfrom dev\n", "more");
    commit(project(), "main.txt", "main\n", "main moves on");

    auto diff = worktree_diff(state(), dir("t1"), "t1", "dev");
    ASSERT_TRUE(diff.ok()) << diff.error().message;
    EXPECT_NE(diff->find("+from dev"), std::string::npos) << *diff;
    // main.txt, committed on main after the member branched, must not appear in the member's diff.
    EXPECT_EQ(diff->find("main.txt"), std::string::npos) << *diff; // only the member's side

    // ann never branched here, so the call still succeeds and carries git's text naming
    // velmora/Ann.
    auto missing = worktree_diff(state(), dir("t1"), "t1", "ann");
    ASSERT_TRUE(missing.ok());
    EXPECT_NE(missing->find("velmora/Ann"), std::string::npos) << *missing;

    struct Case {
        std::string team;
        std::string agent;
        std::string failure;
    } const cases[] = {
        { "t1", "Dev Lead", "ไม่พบสมาชิก" },
        { "t9", "dev", "ไม่พบสมาชิก" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.team + " " + row.agent);
        EXPECT_EQ(worktree_diff(state(), dir(row.team), row.team, row.agent).error().message, row.failure);
    }
    // An empty project folder gives its own failure text, distinct from a missing member.
    state().config.lock()->teams.at(0).cwd = "";
    EXPECT_EQ(worktree_diff(state(), dir("t1"), "t1", "dev").error().message, "ไม่พบโฟลเดอร์โปรเจกต์");
}

TEST_F(WorktreeReport, CountRevisionsReadsOnlyAPlainCount)
{
    commit(project(), "b.txt", "b\n", "second");
    // HEAD~1..HEAD holds only the second commit, bare HEAD counts both commits, and a range naming
    // an unknown branch yields 0.
    EXPECT_EQ(count_revisions(state(), project(), "HEAD~1..HEAD"), 1u);
    EXPECT_EQ(count_revisions(state(), project(), "HEAD"), 2u);
    EXPECT_EQ(count_revisions(state(), project(), "main..no-such-branch"), 0u);
}

} // namespace
} // namespace velmora
