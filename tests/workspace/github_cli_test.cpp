/*
 * Tests gh_status and gh_create against a shell script placed first on PATH. The script logs each
 * call as its folder and arguments joined by |. It answers --version, answers auth status with the
 * text and exit status a test writes, and prints a repository address for repo create. SetUp
 * writes the script, makes it executable, sets auth to an empty failing answer and points HOME at
 * the outside folder; calls() then shows which runs happened and where.
 */
#include "project_folder_fixture.h"

#include "tools/run_git.h"
#include "workspace/github_cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velmora {
namespace {

// gh cannot reach GitHub here: a stand-in on PATH records each call ("<folder>|arg|arg...") and
// answers "auth status" with the output and exit status the test gives it, as gh would.
char const fake_gh[] = R"sh(#!/bin/sh
here=$(dirname "$0")
line="$PWD"
for arg in "$@"; do line="$line|$arg"; done
printf '%s\n' "$line" >> "$here/calls"
case "$1" in
--version) echo "gh version 2.45.0 (2024-03-04)" ;;
auth) cat "$here/auth.out" >&2; exit "$(cat "$here/auth.status")" ;;
repo) echo "https://github.com/owner/$3"; echo "branch 'main' set up to track 'origin/main'." >&2 ;;
esac
)sh";

class GithubCli : public testing::ProjectFolder {
protected:
    // The base SetUp runs first so the fixture's folders exist before the script is written into
    // bin.
    void SetUp() override
    {
        ProjectFolder::SetUp();
        write(bin() / "gh", fake_gh);
        ::chmod((bin() / "gh").c_str(), 0755);
        answer_auth("", 1);
        ::setenv("HOME", outside().c_str(), 1);
    }

    std::filesystem::path bin() const { return root() / "bin"; }
    // bin comes first, so the script is found before any gh in the system folders.
    std::string path_env() const { return bin().string() + ":/usr/local/bin:/usr/bin:/bin"; }
    void answer_auth(std::string const& out, int status)
    {
        write(bin() / "auth.out", out);
        write(bin() / "auth.status", std::to_string(status));
    }
    // The script makes the calls file on its first run, so no file means gh was never run.
    std::string calls() const { return std::filesystem::exists(bin() / "calls") ? contents(bin() / "calls") : ""; }

    void git(std::vector<std::string> const& args)
    {
        auto result = run_git(path_env(), project(), "git", args, 30);
        ASSERT_TRUE(result.ok) << result.out;
    }
};

TEST_F(GithubCli, StatusReadsTheAccountFromAuthStatus)
{
    struct Case {
        std::string out;
        int status;
        Json expected;
    };
    // logged_in follows the exit status. user is the word after "account ", even in a failure; an
    // "as" line gives null, and "account " followed by a line break gives an empty name.
    Case const cases[] = {
        { "github.com\n  \xE2\x9C\x93 Logged in to github.com account octocat (keyring)\n  - Active account: true\n", 0,
            { { "installed", true }, { "logged_in", true }, { "user", "octocat" } } },
        { "github.com\n  \xE2\x9C\x93 Logged in to github.com as octocat (oauth_token)\n", 0,
            { { "installed", true }, { "logged_in", true }, { "user", nullptr } } },
        { "You are not logged into any GitHub hosts. To log in, run: gh auth login\n", 1,
            { { "installed", true }, { "logged_in", false }, { "user", nullptr } } },
        { "X Failed to log in to github.com account someone (keyring)\n  - The token is invalid.\n", 1,
            { { "installed", true }, { "logged_in", false }, { "user", "someone" } } },
        { "account \nmore\n", 0, { { "installed", true }, { "logged_in", true }, { "user", "" } } },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.out);
        answer_auth(row.out, row.status);
        EXPECT_EQ(gh_status(path_env()).dump(), row.expected.dump());
    }
    // Both runs happen in the owner's home folder.
    EXPECT_NE(calls().find(outside().string() + "|--version\n" + outside().string() + "|auth|status\n"), std::string::npos)
        << calls();
}

// With no gh on the path, the answer leaves out user entirely.
TEST_F(GithubCli, StatusWithoutGhHasOnlyTwoKeys)
{
    EXPECT_EQ(gh_status("/usr/local/bin:/usr/bin:/bin").dump(), (Json { { "installed", false }, { "logged_in", false } }).dump());
}

TEST_F(GithubCli, CreateChecksTheNameThenTheFirstCommitThenRunsGh)
{
    struct Case {
        std::string name;
        char const* failure;
    };
    // Names with spaces, blank names, letters outside a-z and names that begin with a dash are
    // refused before the commit check; a folder without a commit is refused after it.
    Case const refused[] = {
        { "my tool", "ชื่อ repo ใช้ได้เฉพาะ a-z 0-9 - _ ." },
        { "", "ชื่อ repo ใช้ได้เฉพาะ a-z 0-9 - _ ." },
        { "   ", "ชื่อ repo ใช้ได้เฉพาะ a-z 0-9 - _ ." },
        { "เครื่องมือ", "ชื่อ repo ใช้ได้เฉพาะ a-z 0-9 - _ ." },
        { "--public", "ชื่อ repo ใช้ได้เฉพาะ a-z 0-9 - _ ." },
        { "-h", "ชื่อ repo ใช้ได้เฉพาะ a-z 0-9 - _ ." },
        { "tool", "ต้องมี commit อย่างน้อยหนึ่งครั้งก่อน" },
    };
    for (auto const& row : refused) {
        SCOPED_TRACE(row.name);
        auto answer = gh_create(path_env(), project(), row.name, true);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().message, row.failure);
    }
    auto missing = gh_create(path_env(), std::nullopt, "tool", true);
    // Having no folder at all gets the same commit refusal.
    EXPECT_EQ(missing.error().message, "ต้องมี commit อย่างน้อยหนึ่งครั้งก่อน");
    // None of the refusals ran gh.
    EXPECT_EQ(calls(), "");

    git({ "init", "-q", "-b", "main" });
    git({ "-c", "user.name=O", "-c", "user.email=o@example.invalid", "commit", "-q", "--allow-empty", "-m", "first" });
    // The name is trimmed, and its slash, capitals, underscore and dot are kept; false asks for a
    // public repository.
    auto made = gh_create(path_env(), project(), "  Owner/My_Tool.v2 ", false);
    ASSERT_TRUE(made.ok()) << made.error().message;
    // The answer is gh's output followed by its error output, joined by a line break.
    EXPECT_EQ(*made, "https://github.com/owner/Owner/My_Tool.v2\nbranch 'main' set up to track 'origin/main'.");
    EXPECT_EQ(calls(), project().string() + "|repo|create|Owner/My_Tool.v2|--public|--source|.|--remote|origin|--push\n");

    // true asks for a private repository.
    ASSERT_TRUE(gh_create(path_env(), project(), "tool", true).ok());
    EXPECT_NE(calls().find("|repo|create|tool|--private|"), std::string::npos) << calls();
}

} // namespace
} // namespace velmora
