/*
 * Tests the git actions a page can run on a project folder, the info summary read from its
 * repository, the log-record parser and cloning, all against real git repositories under the
 * fixture's temporary root. The fixture's action helper runs git_action in the project folder. Its
 * git helper runs git directly to set up or check state, and it fails the test on a nonzero exit.
 * committed_repository and bare_remote build the usual start: a repository with one commit, and an
 * empty bare repository beside it that tests push into. Several cases pass values that begin with
 * a dash, then check that no pwned file appeared, showing that git took them as plain values.
 */
#include "project_folder_fixture.h"

#include "tools/run_git.h"
#include "workspace/git_actions.h"
#include "workspace/git_clone.h"
#include "workspace/git_info.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Passed as the search path to every run, so git is looked up only in these system folders.
std::string const path_env = "/usr/local/bin:/usr/bin:/bin";

class GitCommands : public testing::ProjectFolder {
protected:
    std::optional<std::filesystem::path> dir() const { return project(); }

    // Runs git straight in the given folder for setup and checks, outside the actions under test;
    // a failed run is reported, but its output is still returned.
    std::string git(std::filesystem::path const& folder, std::vector<std::string> const& args)
    {
        auto result = run_git(path_env, folder, "git", args, 30);
        EXPECT_TRUE(result.ok) << result.out;
        return result.out;
    }

    // Every action runs in the fixture's project folder; a and b are the action's two optional
    // values, left empty when a case does not use them.
    Result<std::string> action(std::string_view name, std::string const& a = "", std::string const& b = "")
    {
        return git_action(path_env, dir(), name, a, b);
    }

    /// The project as a repository with an identity and one commit of README.md.
    void committed_repository()
    {
        ASSERT_TRUE(action("init").ok());
        ASSERT_TRUE(action("identity", "Owner", "owner@example.invalid").ok());
        write(project() / "README.md", "hello\n");
        auto committed = action("commit", "first");
        ASSERT_TRUE(committed.ok()) << committed.error().message;
    }

    /// A bare repository beside the project, holding what `committed_repository` made.
    std::filesystem::path bare_remote()
    {
        // The repository stays empty until a test pushes into it; main is its default branch, so a
        // push of main lines up with it.
        auto bare = root() / "remote.git";
        git(root(), { "init", "-q", "--bare", "-b", "main", bare.string() });
        return bare;
    }
};

TEST_F(GitCommands, InitWritesTheDefaultIgnoreFileOnlyWhereThereIsNone)
{
    auto answer = action("init");
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_NE(answer->find("Initialized empty Git repository"), std::string::npos) << *answer;
    EXPECT_EQ(contents(project() / ".gitignore"), default_gitignore);
    // Pins the length of the default ignore text, so any change to that text must be made here as
    // well.
    EXPECT_EQ(default_gitignore.size(), 63u);
    // init also points HEAD at main, even before the first commit.
    EXPECT_EQ(git(project(), { "symbolic-ref", "--short", "HEAD" }), "main");

    // A folder that already has its own .gitignore keeps it untouched.
    auto other = outside();
    write(other / ".gitignore", "mine\n");
    ASSERT_TRUE(git_action(path_env, other, "init", "", "").ok());
    EXPECT_EQ(contents(other / ".gitignore"), "mine\n");
}

TEST_F(GitCommands, PageValuesThatLookLikeOptionsStayValues)
{
    ASSERT_TRUE(action("init").ok());
    // Both values begin with a dash, yet they are stored as the name and the email.
    ASSERT_TRUE(action("identity", "--global", "-e").ok());
    EXPECT_EQ(git(project(), { "config", "--local", "user.name" }), "--global");
    EXPECT_EQ(git(project(), { "config", "--local", "user.email" }), "-e");

    // First "remote" adds origin, the second replaces its address; neither address is an option.
    ASSERT_TRUE(action("remote", "--upload-pack=touch " + (root() / "pwned").string()).ok());
    // Had this address been read as an option, git would have run touch and made the pwned file
    // that is checked at the end.
    EXPECT_EQ(git(project(), { "remote", "get-url", "origin" }), "--upload-pack=touch " + (root() / "pwned").string());
    ASSERT_TRUE(action("remote", "-v").ok());
    EXPECT_EQ(git(project(), { "remote", "get-url", "origin" }), "-v");
    // Still a single remote: the second call changed origin instead of adding another.
    EXPECT_EQ(git(project(), { "remote" }), "origin");

    write(project() / "a.txt", "a");
    // --amend becomes the message of a new commit, as the log check below shows.
    ASSERT_TRUE(action("commit", "--amend").ok());
    EXPECT_EQ(git(project(), { "log", "-1", "--format=%s" }), "--amend");
    EXPECT_FALSE(std::filesystem::exists(root() / "pwned"));
}

TEST_F(GitCommands, RefusalsAndFailuresAnswerTheirTexts)
{
    ASSERT_TRUE(action("init").ok());
    write(project() / "a.txt", "a");
    struct Case {
        std::optional<std::filesystem::path> dir;
        char const* action;
        std::string a;
        std::string failure; // a prefix of the failure text
    };
    // Action names match exactly, so "Commit" is unknown; a message of only whitespace counts as
    // empty; a missing folder is refused for any action; and a push before any commit passes git's
    // own error through.
    Case const cases[] = {
        { project(), "status", "", "unknown git action" },
        { project(), "Commit", "x", "unknown git action" },
        { project(), "commit", " \n\t", "ใส่ข้อความ commit ก่อน" },
        { project(), "commit", "", "ใส่ข้อความ commit ก่อน" },
        { std::nullopt, "push", "", "ไม่พบโฟลเดอร์โปรเจกต์" },
        { std::nullopt, "commit", "x", "ไม่พบโฟลเดอร์โปรเจกต์" },
        { project(), "push", "", "error: src refspec HEAD does not match any" }, // git's own words
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(std::string(row.action) + " " + row.a);
        auto answer = git_action(path_env, row.dir, row.action, row.a, "");
        ASSERT_FALSE(answer.ok());
        // Only the start of each message is compared, since git's error goes on with text of its
        // own.
        EXPECT_EQ(answer.error().message.substr(0, row.failure.size()), row.failure) << answer.error().message;
    }
    // The empty message is refused before anything is staged.
    EXPECT_EQ(git(project(), { "diff", "--cached", "--name-only" }), "");
}

TEST_F(GitCommands, InfoOfAFolderThatIsNotTheTopOfItsOwnRepository)
{
    // With no folder, only two keys come back; with a folder that is not inside any repository,
    // inside is null.
    EXPECT_EQ(git_info(path_env, std::nullopt), (Json { { "repo", false }, { "folder", false } }));
    EXPECT_EQ(git_info(path_env, project()), (Json { { "repo", false }, { "folder", true }, { "inside", nullptr } }));

    // Once root is a repository, the project sits inside it without being its top, so repo stays
    // false and inside names root.
    git(root(), { "init", "-q" });
    EXPECT_EQ(git_info(path_env, project()), (Json { { "repo", false }, { "folder", true }, { "inside", root().string() } }));
}

TEST_F(GitCommands, InfoOfANewRepositoryHasNoBranchNoUpstreamAndNoCommits)
{
    ASSERT_TRUE(action("init").ok());
    ASSERT_TRUE(action("identity", "Owner", "owner@example.invalid").ok());
    auto info = git_info(path_env, project());
    // branch is empty because no commit exists yet; dirty is 1 for the .gitignore that init wrote
    // and nothing has committed.
    Json expected {
        { "repo", true }, { "folder", true }, { "branch", "" }, { "remote", nullptr }, { "upstream", false },
        { "ahead", 0 }, { "behind", 0 }, { "dirty", 1 }, { "commits", Json::array() }, { "name", "Owner" },
        { "email", "owner@example.invalid" },
    };
    EXPECT_EQ(info.dump(), expected.dump()); // key order included
}

TEST_F(GitCommands, PushPullAndInfoFollowTheUpstream)
{
    committed_repository();
    auto bare = bare_remote();
    ASSERT_TRUE(action("remote", "file://" + bare.string()).ok());
    auto pushed = action("push");
    ASSERT_TRUE(pushed.ok()) << pushed.error().message;

    // Someone else pushes; info counts it as behind once fetched, and pull brings it in.
    auto other = root() / "other";
    git(root(), { "clone", "-q", bare.string(), other.string() });
    write(other / "e.txt", "e");
    git(other, { "add", "e.txt" });
    git(other, { "-c", "user.name=Other", "-c", "user.email=o@example.invalid", "commit", "-q", "-m", "theirs" });
    git(other, { "push", "-q", "origin", "main" });
    // Fetching first lets info count the other clone's commit as 1 behind before pull runs.
    git(project(), { "fetch", "-q" });
    EXPECT_EQ(git_info(path_env, project())["behind"], 1);
    auto pulled = action("pull");
    ASSERT_TRUE(pulled.ok()) << pulled.error().message;
    EXPECT_EQ(contents(project() / "e.txt"), "e");

    // After the pull, one local commit and two new untracked files give ahead 1, behind 0 and
    // dirty 2.
    write(project() / "b.txt", "b");
    ASSERT_TRUE(action("commit", "second").ok());
    write(project() / "c.txt", "c");
    write(project() / "d.txt", "d");
    auto info = git_info(path_env, project());
    EXPECT_EQ(info["branch"], "main");
    EXPECT_EQ(info["remote"], "file://" + bare.string());
    EXPECT_EQ(info["upstream"], true);
    EXPECT_EQ(info["ahead"], 1);
    EXPECT_EQ(info["behind"], 0);
    EXPECT_EQ(info["dirty"], 2);
    // Commits run newest first: second, then the other clone's theirs, then first.
    ASSERT_EQ(info["commits"].size(), 3u);
    EXPECT_EQ(info["commits"][0]["subject"], "second");
    EXPECT_EQ(info["commits"][0]["author"], "Owner");
    EXPECT_EQ(info["commits"][1]["author"], "Other");
    EXPECT_EQ(info["commits"][2]["subject"], "first");
    EXPECT_TRUE(info["commits"][2]["when"].get<std::string>().ends_with("ago")) << info.dump();
    // Each hash is the short form git prints for that commit.
    EXPECT_EQ(info["commits"][2]["hash"], git(project(), { "rev-parse", "--short", "HEAD~2" }));
}

TEST(GitLogRecords, SplitAtTheUnitSeparatorIntoAtMostFourFields)
{
    struct Case {
        std::string log;
        Json records;
    };
    // Each line is one record. Fields split at \x1f into at most four, so the fourth keeps any
    // later separators. Fields a line lacks come out null, and an empty log gives no records.
    Case const cases[] = {
        { "", Json::array() },
        { "abc\x1fsubject\x1f" "Ann\x1f" "2 days ago", { { { "hash", "abc" }, { "subject", "subject" }, { "author", "Ann" }, { "when", "2 days ago" } } } },
        { "abc", { { { "hash", "abc" }, { "subject", nullptr }, { "author", nullptr }, { "when", nullptr } } } },
        { "abc\x1fs", { { { "hash", "abc" }, { "subject", "s" }, { "author", nullptr }, { "when", nullptr } } } },
        { "a\x1f\x1f\x1fw\x1f" "extra", { { { "hash", "a" }, { "subject", "" }, { "author", "" }, { "when", "w\x1f" "extra" } } } },
        { "a\x1fs\x1fx\x1fnow\nb\x1ft\x1fy\x1fthen",
            { { { "hash", "a" }, { "subject", "s" }, { "author", "x" }, { "when", "now" } },
                { { "hash", "b" }, { "subject", "t" }, { "author", "y" }, { "when", "then" } } } },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.log);
        EXPECT_EQ(parse_git_log_records(row.log).dump(), row.records.dump());
    }
}

TEST(CloneFolderName, TakesTheLastPartWithoutSlashesAndGitSuffixes)
{
    struct Case {
        char const* url;
        char const* name;
    };
    // Trailing slashes and every trailing .git are dropped, then the part after the last slash or
    // colon is kept, so "host:tool.git.git//" gives tool and "x/.git" gives an empty name.
    Case const cases[] = {
        { "https://github.com/owner/tool.git/", "tool" },
        { "https://github.com/owner/tool", "tool" },
        { "git@github.com:owner/tool.git", "tool" },
        { "host:tool.git.git//", "tool" },
        { "tool", "tool" },
        { "/srv/git/my.repo.git", "my.repo" },
        { "host:", "" },
        { "", "" },
        { "x/.git", "" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(clone_folder_name(row.url), row.name);
    }
}

TEST_F(GitCommands, CloneMakesANewFolderNamedAfterTheAddress)
{
    committed_repository();
    auto bare = bare_remote();
    ASSERT_TRUE(action("remote", bare.string()).ok());
    ASSERT_TRUE(action("push").ok());

    // The trailing slash is dropped, so the folder takes the name of remote.git without its
    // suffix.
    auto cloned = git_clone(path_env, "file://" + bare.string() + "/", outside().string());
    ASSERT_TRUE(cloned.ok()) << cloned.error().message;
    EXPECT_EQ(*cloned, (outside() / "remote").string());
    EXPECT_EQ(contents(outside() / "remote" / "README.md"), "hello\n");

    struct Case {
        std::string url;
        std::string parent;
        std::string failure;
    };
    // An existing folder is refused by name, even when the name is empty ("host:") or ".."
    // ("a/.."). A parent that does not exist is refused. An address that begins with a dash
    // reaches git as an address, so git's own fatal text comes back and no pwned file is made.
    Case const cases[] = {
        { bare.string(), outside().string(), "มีโฟลเดอร์ " + (outside() / "remote").string() + " อยู่แล้ว" },
        { "host:", outside().string(), "มีโฟลเดอร์ " + outside().string() + "/ อยู่แล้ว" },
        { "a/..", outside().string(), "มีโฟลเดอร์ " + (outside() / "..").string() + " อยู่แล้ว" },
        { bare.string(), (root() / "nowhere").string(), "ไม่พบโฟลเดอร์ปลายทาง" },
        { "--upload-pack=touch " + (root() / "pwned").string(), outside().string(), "fatal: repository" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.url);
        auto answer = git_clone(path_env, row.url, row.parent);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().message.substr(0, row.failure.size()), row.failure) << answer.error().message;
    }
    EXPECT_FALSE(std::filesystem::exists(root() / "pwned"));
}

} // namespace
} // namespace velmora
