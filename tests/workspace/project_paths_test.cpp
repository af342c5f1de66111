/*
 * Tests the three path resolvers against a fixture project folder that holds links leading out of
 * it, back into it, to itself and to nowhere. Each test walks a table of inputs, checks whether
 * resolution succeeds, and then compares either the resolved path below the project or the exact
 * failure message. Each test ends by passing no project folder at all. The write-target test also
 * checks, after every refused row, that nothing was created outside the project.
 */
#include "project_folder_fixture.h"
#include "workspace/project_paths.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The failure message for any path that ends up outside the project, shared by rows of all three
// tests.
constexpr char outside_text[] = "อยู่นอกโฟลเดอร์โปรเจกต์";

class ProjectPaths : public testing::ProjectFolder {
protected:
    // Adds links on top of the base fixture's project and outside folders: out-dir and out-file
    // point outside, in-link is relative and so resolves against the project folder, self points
    // at the project itself, and dangling points at a path that is never made.
    void SetUp() override
    {
        ProjectFolder::SetUp();
        write(project() / "src" / "a.txt", "a");
        write(outside() / "secret.txt", "secret");
        fs::create_directory_symlink(outside(), project() / "out-dir");
        fs::create_symlink(outside() / "secret.txt", project() / "out-file");
        fs::create_symlink("src/a.txt", project() / "in-link");
        fs::create_symlink(".", project() / "self");
        fs::create_symlink(root() / "nowhere", project() / "dangling");
    }
};

TEST_F(ProjectPaths, ExistingPathsStayInsideTheProject)
{
    struct Case {
        char const* path;
        ExistingUse use;
        std::string expected; // a path below the project, or the failure text
        bool ok;
    };
    // Empty and "/" both mean the project root when listing, and extra leading slashes are
    // dropped. Moving the root, directly or through self, is refused as outside, and a missing
    // path gets a different message for List than for Move. The last two rows show the link rule:
    // Move keeps in-link itself, while List follows it to its target.
    Case const cases[] = {
        { "", ExistingUse::List, "", true },
        { "/", ExistingUse::List, "", true },
        { "//src", ExistingUse::List, "src", true },
        { "src/../../proj/src", ExistingUse::List, "src", true },
        { "missing", ExistingUse::List, "ไม่พบโฟลเดอร์", false },
        { "missing", ExistingUse::Move, "ไม่พบไฟล์", false },
        { "..", ExistingUse::List, outside_text, false },
        { "../outside", ExistingUse::Move, outside_text, false },
        { "out-dir", ExistingUse::List, outside_text, false },
        { "out-file", ExistingUse::Move, outside_text, false },
        { "", ExistingUse::Move, outside_text, false },
        { "self", ExistingUse::Move, outside_text, false },
        { "src/a.txt", ExistingUse::Move, "src/a.txt", true },
        // A link is moved as itself, never its target.
        { "in-link", ExistingUse::Move, "in-link", true },
        { "in-link", ExistingUse::List, "src/a.txt", true },
    };
    for (auto const& row : cases) {
        // The same path appears with both uses, so the trace names the use as well.
        SCOPED_TRACE(std::string(row.path) + (row.use == ExistingUse::List ? " (list)" : " (move)"));
        auto resolved = resolve_existing_path(project(), row.path, row.use);
        // ASSERT ends the whole test on a wrong ok flag, so later rows are not run; the message
        // shows whichever side the result holds.
        ASSERT_EQ(resolved.ok(), row.ok) << (resolved.ok() ? resolved->string() : resolved.error().message);
        if (row.ok) {
            // An empty expected path means the project folder itself; project() / "" would add a
            // trailing separator and compare unequal.
            EXPECT_EQ(*resolved, row.expected.empty() ? project() : project() / row.expected);
        } else {
            EXPECT_EQ(resolved.error().message, row.expected);
        }
    }
    // std::nullopt stands for a session with no project folder.
    EXPECT_EQ(resolve_existing_path(std::nullopt, "src", ExistingUse::List).error().message, "ไม่พบโฟลเดอร์โปรเจกต์");
}

TEST_F(ProjectPaths, FilesAreReadFromTheProjectOrAMembersFolder)
{
    auto member = root() / "member";
    write(member / "work.txt", "w");
    // The blank entry and the folder that was never created sit between real ones, so resolution
    // has to pass over them and still find member.
    std::vector<std::string> folders { project().string(), "  ", member.string(), (root() / "gone").string() };

    struct Case {
        std::string path;
        std::string expected; // the resolved path, or the failure text
        bool ok;
    };
    // Relative paths resolve against the project, and an absolute path is accepted inside any
    // listed folder. A link leading out, a ".." climb and an absolute path outside all get the
    // same refusal. A missing file's message carries the name as given.
    Case const cases[] = {
        { "src/a.txt", (project() / "src/a.txt").string(), true },
        { (member / "work.txt").string(), (member / "work.txt").string(), true },
        { (outside() / "secret.txt").string(), "ไฟล์อยู่นอกโฟลเดอร์โปรเจกต์", false },
        { "out-file", "ไฟล์อยู่นอกโฟลเดอร์โปรเจกต์", false },
        { "../outside/secret.txt", "ไฟล์อยู่นอกโฟลเดอร์โปรเจกต์", false },
        { "nope.txt", "ไม่พบไฟล์ nope.txt", false },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.path);
        auto resolved = resolve_project_file(folders, row.path);
        ASSERT_EQ(resolved.ok(), row.ok) << (resolved.ok() ? resolved->path.string() : resolved.error().message);
        if (row.ok) {
            EXPECT_EQ(resolved->path.string(), row.expected);
        } else {
            EXPECT_EQ(resolved.error().message, row.expected);
        }
    }
    // The root field reports which listed folder the file was found in, here the member's rather
    // than the project's.
    EXPECT_EQ(resolve_project_file(folders, (member / "work.txt").string())->root, member);
    // Only blank entries count as no project folder at all.
    EXPECT_EQ(resolve_project_file({ "", " " }, "src/a.txt").error().message, "ไม่พบโฟลเดอร์โปรเจกต์");
    // With no folders, even an existing absolute path is refused as outside.
    EXPECT_EQ(resolve_project_file({}, (project() / "src/a.txt").string()).error().message, "ไฟล์อยู่นอกโฟลเดอร์โปรเจกต์");
}

TEST_F(ProjectPaths, WriteTargetsNeverLeadOutAndCreateNothingOutside)
{
    struct Case {
        std::string path;
        std::string failure;
    };
    // "" and "." name the project itself and are refused as outside, while "..", "src/.." and "/"
    // are refused as bad file names. The other rows reach outside through an absolute path, a
    // climb, a climb through a not-yet-made folder, a link to a folder, a link to a file, and a
    // dangling link.
    Case const cases[] = {
        { "", outside_text },
        { ".", outside_text },
        { "..", "ชื่อไฟล์ไม่ถูกต้อง" },
        { "src/..", "ชื่อไฟล์ไม่ถูกต้อง" },
        { "/", "ชื่อไฟล์ไม่ถูกต้อง" },
        { (outside() / "made" / "x.txt").string(), outside_text },
        { "../outside/made/x.txt", outside_text },
        { "new/../../outside/made/x.txt", outside_text },
        { "out-dir/made/x.txt", outside_text },
        { "out-file", outside_text },
        { "dangling", outside_text },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.path);
        auto resolved = resolve_project_path(project(), row.path, MissingParents::Create);
        ASSERT_FALSE(resolved.ok()) << resolved->string();
        EXPECT_EQ(resolved.error().message, row.failure);
        // Checked after every row: Create must refuse before it makes any parent folder, or "made"
        // would appear outside.
        EXPECT_FALSE(fs::exists(outside() / "made"));
    }

    // The "." component is dropped and both missing parents are created.
    auto nested = resolve_project_path(project(), "new/dir/./a.txt", MissingParents::Create);
    ASSERT_TRUE(nested.ok()) << nested.error().message;
    EXPECT_EQ(*nested, project() / "new/dir/a.txt");
    EXPECT_TRUE(fs::is_directory(project() / "new/dir"));
    // Leave accepts a file that does not exist yet when its folder does, and takes an absolute
    // path inside the project.
    EXPECT_EQ(*resolve_project_path(project(), (project() / "src/b.txt").string(), MissingParents::Leave), project() / "src/b.txt");
    EXPECT_EQ(*resolve_project_path(project(), "in-link", MissingParents::Leave), project() / "in-link");

    // With Leave, a missing parent folder fails the call and is not created.
    EXPECT_EQ(resolve_project_path(project(), "later/x.txt", MissingParents::Leave).error().message, "ไม่พบโฟลเดอร์ปลายทาง");
    EXPECT_FALSE(fs::exists(project() / "later"));
    EXPECT_EQ(resolve_project_path(std::nullopt, "a.txt", MissingParents::Create).error().message, "ไม่พบโฟลเดอร์โปรเจกต์");
}

} // namespace
} // namespace velmora
