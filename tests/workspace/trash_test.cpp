/*
 * Tests moving project paths to the desktop Trash through GIO, with a private home made once for
 * the suite. One test checks files and a folder being trashed, including two files of the same
 * name. Another checks that the project root and paths outside it are refused. The last checks
 * that a failed move leaves the file where it was.
 */
#include "project_folder_fixture.h"
#include "workspace/trash.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// GIO reads HOME and XDG_DATA_HOME once per process, so the whole suite shares one home in
// the same temporary file system as the projects (the home Trash only takes files from its
// own file system).
class Trash : public testing::ProjectFolder {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/velmora-home-XXXXXX";
        // mkdtemp fills in the X's in place, so pattern then holds the created folder's path.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // The environment is set before any test runs, as GIO reads it only once per process.
        s_home = pattern;
        ::setenv("HOME", pattern, 1);
        ::setenv("XDG_DATA_HOME", (s_home / ".local/share").c_str(), 1);
        ::setenv("GIO_USE_VFS", "local", 1);
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        // The error_code form keeps teardown from throwing if removal fails.
        fs::remove_all(s_home, ignored);
    }

    // With an empty name this gives the Trash's files folder itself.
    static fs::path trashed(std::string const& name) { return s_home / ".local/share/Trash/files" / name; }

    static inline fs::path s_home;
};

TEST_F(Trash, MovesFilesAndFoldersToTheTrashKeepingBothOfOneName)
{
    write(project() / "a/note.txt", "first");
    write(project() / "b/note.txt", "second");
    write(project() / "dir/inner.txt", "inner");

    ASSERT_TRUE(trash_project_path(project(), "a/note.txt").ok());
    // A leading slash is taken as relative to the project, not to the file system root.
    auto second = trash_project_path(project(), "/b/note.txt");
    ASSERT_TRUE(second.ok()) << second.error().message;
    ASSERT_TRUE(trash_project_path(project(), "dir").ok());

    EXPECT_FALSE(fs::exists(project() / "a/note.txt"));
    EXPECT_FALSE(fs::exists(project() / "b/note.txt"));
    EXPECT_FALSE(fs::exists(project() / "dir"));
    EXPECT_EQ(contents(trashed("note.txt")), "first");
    EXPECT_EQ(contents(trashed("dir") / "inner.txt"), "inner");
    // Both trashed files begin with "note", so the second one was kept under a different name
    // rather than replacing the first.
    int notes = 0;
    for (auto const& entry : fs::directory_iterator(trashed("")))
        notes += entry.path().filename().string().starts_with("note") ? 1 : 0;
    EXPECT_EQ(notes, 2);
}

TEST_F(Trash, RefusesTheProjectFolderAndPathsOutside)
{
    write(outside() / "keep.txt", "keep");
    struct Case {
        char const* path;
        char const* failure;
    };
    // "" and "/" both name the project folder itself, which is refused like a path outside.
    Case const cases[] = {
        { "", "อยู่นอกโฟลเดอร์โปรเจกต์" },
        { "/", "อยู่นอกโฟลเดอร์โปรเจกต์" },
        { "../outside/keep.txt", "อยู่นอกโฟลเดอร์โปรเจกต์" },
        { "missing.txt", "ไม่พบไฟล์" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.path);
        auto trashed = trash_project_path(project(), row.path);
        ASSERT_FALSE(trashed.ok());
        EXPECT_EQ(trashed.error().message, row.failure);
    }
    EXPECT_TRUE(fs::exists(project()));
    EXPECT_EQ(contents(outside() / "keep.txt"), "keep");
}

TEST_F(Trash, AFailedMoveKeepsTheFile)
{
    write(project() / "stays.txt", "data");
    // A Trash that cannot be made: a file holds its name.
    auto trash = s_home / ".local/share/Trash";
    // A plain file is put where the Trash folder should be, so GIO cannot create it.
    fs::remove_all(trash);
    write(trash, "not a folder");
    auto trashed = trash_project_path(project(), "stays.txt");
    // Removed right after the call, before any assertion, so later tests in the suite get a
    // working Trash again.
    fs::remove(trash);
    ASSERT_FALSE(trashed.ok());
    // The message starts with a fixed prefix, followed by the reason the move failed.
    EXPECT_TRUE(trashed.error().message.starts_with("ย้ายไปถังขยะไม่ได้: ")) << trashed.error().message;
    EXPECT_EQ(contents(project() / "stays.txt"), "data");
}

} // namespace
} // namespace velmora
