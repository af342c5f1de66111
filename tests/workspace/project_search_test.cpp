/*
 * Tests project search, the change list and file diffs against real git and grep processes run in
 * fixture folders. The parsing tests feed tool output lines straight to parse_search_hits and
 * ClippedText. The fixture tests build files, and sometimes a repository, then compare
 * search_project's hits either with a fixed list or with what the tool itself prints for the same
 * query. Every git call made by the fixture carries a fixed identity, so commits work without any
 * user-level git settings.
 */
#include "base/text.h"
#include "project_folder_fixture.h"
#include "tools/run_git.h"
#include "workspace/file_diff.h"
#include "workspace/project_changes.h"
#include "workspace/project_search.h"

#include <gtest/gtest.h>
#include <sstream>

namespace velmora {
namespace {

namespace fs = std::filesystem;

class ProjectSearch : public testing::ProjectFolder {
protected:
    std::string const& path_env() const { return m_path_env; }

    // A failed ASSERT here returns only from this helper, so the calling test goes on after a
    // failed git command, with the failure recorded.
    void git(fs::path const& folder, std::vector<std::string> args)
    {
        // The identity is passed with -c on each call, so commits do not depend on the machine's
        // git settings.
        args.insert(args.begin(), { "-c", "user.name=Owner", "-c", "user.email=owner@example.invalid" });
        auto result = run_git(m_path_env, folder, "git", args, 30);
        ASSERT_TRUE(result.ok) << result.out;
    }

    // The branch is fixed at main because the change list test expects that name in its output.
    void init_repository(fs::path const& folder) { git(folder, { "init", "-q", "-b", "main" }); }

    // The hits as "path:line:text" lines, which shows a wrong order or a wrong field at a glance.
    static std::vector<std::string> hit_lines(Json const& hits)
    {
        std::vector<std::string> lines;
        for (auto const& hit : hits)
            lines.push_back(hit.at("path").get<std::string>() + ":" + std::to_string(hit.at("line").get<uint64_t>()) + ":"
                + hit.at("text").get<std::string>());
        // Sorting makes the comparison ignore the order in which the tool lists files.
        std::sort(lines.begin(), lines.end());
        return lines;
    }

private:
    // Falls back to a fixed search path when PATH is unset, so the tools can still be found.
    std::string m_path_env = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
};

TEST(SearchOutput, LinesBecomeHitsOrAreSkipped)
{
    struct Case {
        char const* line;
        char const* expected; // the hit as JSON, or "" when the line is skipped
    };
    Case const cases[] = {
        { "./src/a.txt:3:  some text  ", R"({"path":"src/a.txt","line":3,"text":"some text"})" },
        { "a:+7:x", R"({"path":"a","line":7,"text":"x"})" },
        { "a:3:key: value: more", R"({"path":"a","line":3,"text":"key: value: more"})" },
        { "a:3:", R"({"path":"a","line":3,"text":""})" },
        { "a:x:text", "" },
        { "a:-3:text", "" },
        { "a:3x:text", "" },
        { "a::text", "" },
        { "a:99999999999999999999:text", "" },
        { "a:3", "" },
        { "grep: ./x: Permission denied", "" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.line);
        auto hits = parse_search_hits(row.line);
        EXPECT_EQ(hits.empty() ? "" : hits.at(0).dump(), row.expected);
    }

    auto long_text = std::string(300, 'x');
    auto cut = parse_search_hits("a:1:" + long_text).at(0).at("text").get<std::string>();
    // 300 characters become the first 220 plus an ellipsis.
    EXPECT_EQ(cut, std::string(220, 'x') + "…");

    std::string many = "skip\n";
    for (int i = 1; i <= 500; ++i)
        many += "f:" + std::to_string(i) + ":t\n";
    auto hits = parse_search_hits(many);
    ASSERT_EQ(hits.size(), search_hit_limit);
    EXPECT_EQ(hits.back().at("line"), 400);
}

TEST_F(ProjectSearch, GitSearchIgnoresCaseTakesTheQueryLiterallyAndSkipsHistoryAndBinaries)
{
    // Main.txt is tracked while the notes file is not, so the search must include untracked files.
    init_repository(project());
    write(project() / "src/Main.txt", "first\nsays Hello (World)* here\n");
    git(project(), { "add", "." });
    write(project() / "notes ไทย.txt", "hello (world)* again\nhello world\n");
    // This file holds the query too but must not be found, because the history file is excluded
    // from the search.
    write(project() / ".velmora/history.jsonl", "hello (world)*\n");
    // The length is given so the trailing NUL byte is kept, which makes the file count as binary
    // and be skipped.
    write(project() / "bin.dat", std::string("hello (world)*\0", 15));
    write(project() / "dash.txt", "run --version now\n");

    // Upper-case query with regex characters: it has to match case-insensitively and as a literal
    // string.
    auto hits = search_project(path_env(), project(), "HELLO (WORLD)*");
    ASSERT_TRUE(hits.ok()) << hits.error().message;
    EXPECT_EQ(hit_lines(*hits), (std::vector<std::string> { "notes ไทย.txt:1:hello (world)* again", "src/Main.txt:2:says Hello (World)* here" }));

    // A query that starts with dashes must be read as the pattern, not as an option to the tool.
    auto option_like = search_project(path_env(), project(), "--version");
    ASSERT_TRUE(option_like.ok()) << option_like.error().message;
    EXPECT_EQ(hit_lines(*option_like), (std::vector<std::string> { "dash.txt:1:run --version now" }));

    // Blank, newline-bearing and unmatched queries all answer with an empty array rather than a
    // failure.
    for (auto query : { "   ", "hello\n", "nothing like this" }) {
        SCOPED_TRACE(query);
        auto none = search_project(path_env(), project(), query);
        ASSERT_TRUE(none.ok()) << none.error().message;
        EXPECT_EQ(*none, Json::array());
    }
}

TEST_F(ProjectSearch, PlainSearchSkipsToolFoldersAndLeadingDotSlash)
{
    write(project() / "a.txt", "Needle one\n");
    write(project() / "sub/b.txt", "x\nneedle: two\n");
    // One copy of the needle in each tool folder, and none of them may show up; .git is in the
    // list even though no repository is made here.
    for (auto folder : { "node_modules", "target", "dist", "build", ".next", ".git" })
        write(project() / folder / "c.txt", "needle\n");

    auto hits = search_project(path_env(), project(), "NEEDLE");
    ASSERT_TRUE(hits.ok()) << hits.error().message;
    // The second hit's text keeps its own colon.
    EXPECT_EQ(hit_lines(*hits), (std::vector<std::string> { "a.txt:1:Needle one", "sub/b.txt:2:needle: two" }));
    EXPECT_EQ(search_project(path_env(), std::nullopt, "x").error().message, "ไม่พบโฟลเดอร์โปรเจกต์");
}

TEST(SearchOutput, AHitsTextCutFromPiecesOfAnySizeIsTheWholeLinesTextTrimmedAndCut)
{
    std::string const thai = "ค้นหาข้อความภาษาไทย ";
    // Exactly 220 characters is not cut, and 221 is. Trailing whitespace after 220 characters is
    // trimmed before the cut, and inner spaces stay. The ideographic space counts as whitespace,
    // and a long Thai text cuts by characters, not bytes. Invalid bytes are decoded lossily.
    std::string const texts[] = {
        "  plain text  ",
        std::string(300, 'x'),
        std::string(220, 'x'),
        std::string(221, 'x'),
        std::string(220, 'x') + "   \t ",
        "x" + std::string(300, ' ') + "y",
        std::string(5000, ' ') + "late" + std::string(5000, ' '),
        "\xe3\x80\x80ideographic space\xe3\x80\x80",
        thai + thai + thai + thai + thai + thai + thai + thai + thai + thai + thai + thai,
        "bad \xff\xfe bytes \xe0\xa4 cut sequence",
        "   ",
        "",
    };
    for (auto const& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        // The expected text is the whole line handled at once: decode, trim, then cut to 220
        // characters.
        auto expected = truncate_chars(trim_unicode_whitespace(decode_utf8_lossy(text)), 220);
        // Pieces of 1 to 7 bytes split multi-byte characters and whitespace runs across calls to
        // feed.
        for (size_t piece = 1; piece <= 7; ++piece) {
            // A fresh clip for each piece size, so one run cannot leak into the next.
            ClippedText clip(220);
            for (size_t at = 0; at < text.size(); at += piece)
                clip.feed(std::string_view(text).substr(at, piece));
            EXPECT_EQ(clip.take(), expected) << piece << " bytes a piece";
        }
    }
}

// A query that matches more lines than a search answers: the tool is ended once the answer is
// in, and the answer is what the first lines of the tool's whole output give.
TEST_F(ProjectSearch, AnswersWithManyMoreMatchesAreTheFirstLinesOfTheToolsOutput)
{
    std::string lines;
    for (int i = 0; i < 300; ++i)
        lines += "  Match number " + std::to_string(i) + " ค้นหา: ยาว " + std::string(i % 7 * 40, 'z') + "\n";
    // Lines longer than one read of the pipe: a minified file, and one that is mostly blanks.
    std::string minified = std::string(150'000, 'm') + "match" + std::string(150'000, 'n') + "\n";
    std::string blanks = std::string(100'000, ' ') + "match\n";
    write(project() / "a.txt", lines);
    write(project() / "b/long.txt", minified + blanks + minified);
    write(project() / "c.txt", lines);

    struct Case {
        char const* name;
        bool repository;
    };
    // The plain folder first: the second case makes it a repository.
    for (auto const& row : { Case { "the system's grep", false }, Case { "git's grep", true } }) {
        SCOPED_TRACE(row.name);
        if (row.repository)
            init_repository(project());
        // Both tools run with a 64 MiB output cap (64u << 20), so the whole output is kept to
        // build the expected answer. quotepath=false keeps non-ASCII paths unquoted, and the
        // history file is excluded as search_project does.
        auto whole = row.repository
            ? run_git(path_env(), project(), "git", { "-c", "core.quotepath=false", "grep", "-n", "-I", "-i", "-F", "--untracked", "-e", "MATCH", "--", ".", ":!.velmora/history.jsonl" }, 30, { 64u << 20 })
            : run_git(path_env(), project(), "grep", { "-rnIiF", "--exclude-dir=.git", "--exclude-dir=node_modules", "--exclude-dir=target", "--exclude-dir=dist", "--exclude-dir=build", "--exclude-dir=.next", "-e", "MATCH", "." }, 30, { 64u << 20 });
        ASSERT_TRUE(whole.ok) << whole.out.substr(0, 200);

        std::vector<std::string> expected;
        std::istringstream output(whole.out);
        // The expected hits follow the parser's rules: split at the first two colons, strip a
        // leading "./", then trim and cut to 220 characters. It stops at the hit limit.
        for (std::string line; expected.size() < search_hit_limit && std::getline(output, line);) {
            auto first = line.find(':');
            auto second = line.find(':', first + 1);
            auto path = line.substr(0, first);
            if (path.starts_with("./"))
                path.erase(0, 2);
            expected.push_back(path + ":" + line.substr(first + 1, second - first - 1) + ":"
                + truncate_chars(trim_unicode_whitespace(line.substr(second + 1)), 220));
        }
        // Makes sure the files produce more matches than the limit, so the cut-off is actually
        // exercised.
        ASSERT_EQ(expected.size(), search_hit_limit);

        auto hits = search_project(path_env(), project(), "MATCH");
        ASSERT_TRUE(hits.ok()) << hits.error().message;
        std::vector<std::string> answered;
        for (auto const& hit : *hits)
            answered.push_back(hit.at("path").get<std::string>() + ":" + std::to_string(hit.at("line").get<uint64_t>()) + ":"
                + hit.at("text").get<std::string>());
        // Not sorted: the answer must keep the tool's own order.
        EXPECT_EQ(answered, expected);
    }
}

TEST_F(ProjectSearch, ChangeListShowsGitsStatusCodesAndPathsAsTheyAre)
{
    // Without a repository, and without a project folder, the answer is the same empty list with
    // repo false.
    EXPECT_EQ(project_changes(path_env(), project()).dump(), R"({"repo":false,"files":[]})");
    EXPECT_EQ(project_changes(path_env(), std::nullopt).dump(), R"({"repo":false,"files":[]})");

    init_repository(project());
    write(project() / "kept.txt", "one\n");
    write(project() / "old.txt", "old\n");
    git(project(), { "add", "." });
    git(project(), { "commit", "-q", "-m", "first" });
    write(project() / "kept.txt", "two\n");
    // A staged move shows as one R entry written as "old -> new".
    git(project(), { "mv", "old.txt", "new.txt" });
    write(project() / "ไฟล์.txt", "");
    write(project() / "tab\there.txt", "");

    auto changes = project_changes(path_env(), project());
    // The tab in the name comes back as git's backslash escape, while the Thai name is kept as it
    // is.
    EXPECT_EQ(changes.dump(), Json({ { "repo", true },
                                       { "files",
                                           Json::array({
                                               { { "status", "M" }, { "path", "kept.txt" } },
                                               { { "status", "R" }, { "path", "old.txt -> new.txt" } },
                                               { { "status", "??" }, { "path", "tab\\there.txt" } },
                                               { { "status", "??" }, { "path", "ไฟล์.txt" } },
                                           }) },
                                       { "branch", "main" } })
                                  .dump());

    // 500 untracked files push the list past its cap.
    for (int i = 0; i < 500; ++i)
        write(project() / "many" / ("f" + std::to_string(i)), "");
    EXPECT_EQ(project_changes(path_env(), project()).at("files").size(), change_line_limit);
}

TEST_F(ProjectSearch, DiffComesFromTheLastCommitElseTheIndex)
{
    init_repository(project());
    write(project() / "a.txt", "old line\n");
    git(project(), { "add", "." });
    std::vector<std::string> folders { project().string() };

    // No commit yet: the diff against the index.
    write(project() / "a.txt", "old line\nadded\n");
    auto against_index = project_file_diff(path_env(), project(), folders, "a.txt");
    ASSERT_TRUE(against_index.ok()) << against_index.error().message;
    EXPECT_NE(against_index->find("+added"), std::string::npos) << *against_index;

    git(project(), { "commit", "-q", "-am", "first" });
    // Right after the commit the diff is an empty string, not a failure.
    EXPECT_EQ(*project_file_diff(path_env(), project(), folders, "a.txt"), "");
    // The 400,000-character line makes the diff long enough to be cut, leaving an ellipsis after a
    // y.
    write(project() / "a.txt", "new line\n" + std::string(400'000, 'y') + "\n");
    auto against_commit = project_file_diff(path_env(), project(), folders, (project() / "a.txt").string());
    ASSERT_TRUE(against_commit.ok()) << against_commit.error().message;
    EXPECT_NE(against_commit->find("-old line"), std::string::npos);
    EXPECT_TRUE(against_commit->ends_with("y…"));

    // A missing file's message names the file as it was given.
    EXPECT_EQ(project_file_diff(path_env(), project(), folders, "gone.txt").error().message, "ไม่พบไฟล์ gone.txt");
    write(outside() / "x.txt", "x");
    EXPECT_EQ(project_file_diff(path_env(), project(), folders, (outside() / "x.txt").string()).error().message,
        "ไฟล์อยู่นอกโฟลเดอร์โปรเจกต์");
    EXPECT_EQ(project_file_diff(path_env(), std::nullopt, folders, "a.txt").error().message, "ไม่พบโฟลเดอร์โปรเจกต์");
}

TEST_F(ProjectSearch, DiffOfAMembersWorktreeFileRunsInThatWorktree)
{
    init_repository(project());
    write(project() / "a.txt", "base\n");
    git(project(), { "add", "." });
    git(project(), { "commit", "-q", "-m", "first" });
    auto worktree = root() / "worktrees" / "dev";
    // The worktree is placed outside the project folder, on its own branch.
    git(project(), { "worktree", "add", "-q", "-b", "velmora/dev", worktree.string() });
    write(worktree / "a.txt", "member's change\n");

    // The project's own a.txt is unchanged, so the added line can only come from a diff run inside
    // the worktree.
    auto diff = project_file_diff(path_env(), project(), { project().string(), worktree.string() }, (worktree / "a.txt").string());
    ASSERT_TRUE(diff.ok()) << diff.error().message;
    EXPECT_NE(diff->find("+member's change"), std::string::npos) << *diff;
}

} // namespace
} // namespace velmora
