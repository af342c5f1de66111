// A repository's own configuration is as open as the project folder: a member can edit
// .git/config, .gitattributes and .git/hooks. These tests plant a command in every place git
// would take one from and drive the git runs the application makes on its own.
#include "runner/auto_commit.h"
#include "tools/git_guard.h"
#include "workspace/file_diff.h"
#include "workspace/git_actions.h"
#include "workspace/git_info.h"
#include "workspace/member_isolation.h"
#include "workspace/member_merge.h"
#include "workspace/project_changes.h"
#include "workspace/worktree_report.h"
#include "worktree_fixture.h"

#include <functional>

namespace velmora {
namespace {

class RepositoryConfig : public testing::WorktreeFixture {
protected:
    void SetUp() override
    {
        WorktreeFixture::SetUp();
        std::filesystem::create_directories(markers());
        // Committed, so that members' worktrees and merges see the attributes too.
        commit(project(), ".gitattributes", "* filter=planted diff=planted merge=planted\n", "attributes");
        auto mark = [&](std::string const& name) { return "touch '" + (markers() / name).string() + "'"; };
        std::vector<std::pair<std::string, std::string>> const settings = {
            { "core.fsmonitor", mark("fsmonitor") + "; echo" },
            { "filter.planted.clean", mark("clean") + "; cat" },
            { "filter.planted.smudge", mark("smudge") + "; cat" },
            { "filter.planted.required", "true" },
            { "diff.external", mark("external-diff") + "; true" },
            { "diff.planted.textconv", mark("textconv") + "; cat" },
            { "merge.planted.driver", mark("merge-driver") + "; true" },
            { "commit.gpgSign", "true" },
            { "gpg.program", (m_harness.data_dir() / "gpg").string() },
        };
        for (auto const& [key, value] : settings)
            git(project(), { "config", key, value });
        for (auto hook : { "pre-commit", "post-commit", "post-checkout", "post-merge", "pre-merge-commit" })
            plant_program(project() / ".git" / "hooks" / hook, hook);
        plant_program(m_harness.data_dir() / "gpg", "gpg");
    }

    std::filesystem::path markers() const { return m_harness.data_dir() / "markers"; }

    // An executable that leaves its marker and succeeds; as the signing program it signs nothing,
    // so git refuses the commit.
    void plant_program(std::filesystem::path const& file, std::string const& marker)
    {
        write(file, "#!/bin/sh\ntouch '" + (markers() / marker).string() + "'\n");
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }

    // The test's own git runs must not fire the markers either.
    std::string quiet_git(std::filesystem::path const& folder, std::vector<std::string> const& args)
    {
        auto result = run_git_guarded(state().path_env, folder, args, 30);
        EXPECT_TRUE(result.ok) << result.out;
        return result.out;
    }

    std::vector<std::string> fired()
    {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(markers()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(RepositoryConfig, TheApplicationsOwnGitRunsStartNothingTheRepositoryNames)
{
    write(project() / "README.md", "the owner's change\n");
    auto const path_env = state().path_env;
    struct Case {
        char const* name;
        std::function<void()> run;
    };
    Case const cases[] = {
        { "change list", [&] { (void)project_changes(path_env, dir("t1")); } },
        { "file diff", [&] { (void)project_file_diff(path_env, dir("t1"), { project().string() }, "README.md"); } },
        { "repository state", [&] { (void)git_info(path_env, dir("t1")); } },
        { "isolating a member", [&] { ASSERT_TRUE(set_isolated(state(), dir("t1"), "t1", "dev", true).ok()); } },
        { "the member's commit after its turn",
            [&] {
                write(worktree("Dev_Lead") / "README.md", "the member's change\n");
                auto_commit_member(state(), "t1", record("dev"), "work");
                EXPECT_EQ(quiet_git(worktree("Dev_Lead"), { "status", "--porcelain" }), "");
            } },
        { "worktree report",
            [&] {
                (void)worktree_status(state(), dir("t1"), "t1");
                (void)worktree_diff(state(), dir("t1"), "t1", "dev");
            } },
        { "merging the member's work",
            [&] {
                quiet_git(project(), { "add", "-A" });
                quiet_git(project(), { "-c", "user.name=Owner", "-c", "user.email=o@example.invalid", "commit", "-q", "-m", "owner" });
                (void)merge_member_branch(state(), dir("t1"), "t1", "dev");
            } },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        row.run();
        EXPECT_EQ(fired(), std::vector<std::string> {});
        std::filesystem::remove_all(markers());
        std::filesystem::create_directories(markers());
    }
}

TEST_F(RepositoryConfig, TheOwnersOwnCommitBehavesAsGitDoes)
{
    write(project() / "notes.txt", "owner\n");
    ASSERT_TRUE(git_action(state().path_env, dir("t1"), "identity", "Owner", "o@example.invalid").ok());
    auto committed = git_action(state().path_env, dir("t1"), "commit", "notes", "");
    // The repository asks for a signature, and the planted signing program refuses.
    EXPECT_FALSE(committed.ok());
    auto names = fired();
    EXPECT_NE(std::find(names.begin(), names.end(), "pre-commit"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "clean"), names.end());
}

TEST_F(RepositoryConfig, ADriverNoSettingCanAddressStopsTheRunInstead)
{
    // "-c" would read "filter.a" as the key: such a driver is refused, never left armed.
    git(project(), { "config", "filter.a=b.clean", "touch '" + (markers() / "odd-clean").string() + "'; cat" });
    write(project() / ".gitattributes", "* filter=a=b\n");
    write(project() / "README.md", "changed\n");
    auto status = run_git_guarded(state().path_env, project(), { "status", "--porcelain" }, 30);
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(status.out, "git: ไม่รันคำสั่งนี้ เพราะการตั้งค่าของ repository นี้มี driver ชื่อแปลก (filter.a=b.clean) ที่ปิดไม่ได้ "
                          "— ลบออกจาก .git/config ก่อน");
    EXPECT_EQ(fired(), std::vector<std::string> {});
}

} // namespace
} // namespace velmora
