/*
 * Tests commit_subject and auto_commit_member against a real git repository. The fixture makes a
 * repository with one commit on main, plus a worktree on branch velmora/Dev_Lead for an isolated
 * member whose cwd is that worktree. Each test changes files and calls auto_commit_member, then
 * checks the resulting commit, git status and the info entries in team t1's log.
 */
#include "base/fs.h"
#include "runner/auto_commit.h"
#include "runner_harness.h"
#include "tools/run_git.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::member;
using testing::RunnerHarness;

// The subject is the first line that is neither blank nor bracketed, trimmed. It is cut to 72
// characters plus an ellipsis, and a fixed text is used when no such line exists.
TEST(CommitSubject, IsTheFirstPlainLineOfTheHint)
{
    struct Case {
        std::string hint;
        std::string subject;
    } const cases[] = {
        { "[CC: a → b]\n\n   fix login form  \nmore", "fix login form" },
        { "", "อัปเดตงาน" },
        { "[only]\n \t\n[bracketed]", "อัปเดตงาน" },
        { std::string(100, 'y'), std::string(72, 'y') + "…" },
        { "\r\nแก้หน้า login\r\n", "แก้หน้า login" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.hint);
        EXPECT_EQ(commit_subject(row.hint), row.subject);
    }
}

class AutoCommit : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_project = m_harness.data_dir() / "project";
        std::filesystem::create_directory(m_project);
        git(m_project, { "init", "-q", "-b", "main" });
        write("README.md", "hello\n", m_project);
        git(m_project, { "add", "-A" });
        git(m_project, { "-c", "user.name=Owner", "-c", "user.email=owner@example.invalid", "commit", "-q", "-m", "first" });
        // The member's name has a space, while the worktree path and branch use Dev_Lead; the
        // expected author address uses that same form.
        m_worktree = m_harness.data_dir() / "worktrees/t1/Dev_Lead";
        std::filesystem::create_directories(m_worktree.parent_path());
        git(m_project, { "worktree", "add", "-q", "-b", "velmora/Dev_Lead", m_worktree.string() });
        m_member = member("a", "Dev Lead");
        m_member.isolated = true;
        m_member.cwd = m_worktree.string();
    }

    std::string git(std::filesystem::path const& folder, std::vector<std::string> args)
    {
        // A failing git command fails the test, but its output is still returned.
        auto result = run_git(m_harness.state()->path_env, folder, "git", args, 30);
        EXPECT_TRUE(result.ok) << result.out;
        return result.out;
    }

    void write(std::string const& name, std::string const& text, std::filesystem::path const& folder)
    {
        ASSERT_TRUE(write_file_atomic(folder / name, text, 0644).ok());
    }

    RunnerHarness m_harness;
    std::filesystem::path m_project;
    std::filesystem::path m_worktree;
    Agent m_member;
};

TEST_F(AutoCommit, CommitsTheWorktreeUnderTheMembersNameAndReportsIt)
{
    write("login.ts", "export {}\n", m_worktree);
    // The bracketed first line of the hint is skipped, so the subject becomes the member's name
    // followed by fix login form.
    auto_commit_member(*m_harness.state(), "t1", m_member, "[จากเจ้าของ]\nfix login form");

    EXPECT_EQ(git(m_worktree, { "log", "-1", "--format=%an <%ae>|%s" }),
        "Dev Lead <Dev_Lead@velmora.local>|Dev Lead: fix login form");
    EXPECT_EQ(git(m_worktree, { "status", "--porcelain" }), "");
    auto short_id = git(m_worktree, { "rev-parse", "--short", "HEAD" });
    auto info = m_harness.log("t1", "info");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0]["agent"], "a");
    EXPECT_EQ(info[0]["text"], "บันทึกงานของ Dev Lead เป็น commit " + short_id + " บน velmora/Dev_Lead");
    auto const& data = info[0]["data"];
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data["commit"], short_id);
    EXPECT_NE(data["stat"].get<std::string>().find("login.ts"), std::string::npos);
    // The project's own branch is untouched.
    EXPECT_EQ(git(m_project, { "log", "-1", "--format=%s", "main" }), "first");
}

TEST_F(AutoCommit, LeavesCleanFoldersAndFoldersWithoutGitAlone)
{
    // Neither a worktree with no changes nor a folder outside any repository may leave a log
    // entry.
    auto_commit_member(*m_harness.state(), "t1", m_member, "nothing changed");
    auto plain = m_harness.data_dir() / "plain";
    std::filesystem::create_directory(plain);
    write("a.txt", "x", plain);
    auto outside = m_member;
    outside.cwd = plain.string();
    auto_commit_member(*m_harness.state(), "t1", outside, "no repository");
    EXPECT_TRUE(m_harness.log("t1").empty());
}

TEST_F(AutoCommit, AFailedCommitIsReportedAndTheChangesStayStaged)
{
    // Another git holding the member's branch: the commit cannot move it.
    write("Dev_Lead.lock", "", m_project / ".git/refs/heads/velmora");
    write("login.ts", "export {}\n", m_worktree);
    auto_commit_member(*m_harness.state(), "t1", m_member, "fix");

    auto info = m_harness.log("t1", "info");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_TRUE(info[0]["text"].get<std::string>().starts_with("commit งานของ Dev Lead ไม่สำเร็จ: fatal: cannot lock ref"))
        << info[0]["text"];
    EXPECT_EQ(info[0]["data"], Json::object());
    EXPECT_EQ(git(m_worktree, { "status", "--porcelain" }), "A  login.ts");
}

} // namespace
} // namespace velmora
