/*
 * These tests cover the project file browser: listing a folder, reading a file, writing with a
 * stale-file check, looking up a modification time, and creating or renaming paths. Every test
 * runs in the ProjectFolder fixture, a fresh canonical temporary root with "proj" and a sibling
 * "outside" used to probe escapes. Listing puts folders first, sorts without regard to case, hides
 * clutter and keeps at most 2000 entries. Reading decides binary from the first 8000 bytes and
 * caps text at file_text_limit. Writing compares an expected mtime with the file on disk. Renaming
 * never overwrites and moves links as links.
 */
#include "project_folder_fixture.h"
#include "workspace/dir_listing.h"
#include "workspace/file_content.h"
#include "workspace/file_edits.h"
#include "workspace/file_mtime.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;

using ProjectFiles = testing::ProjectFolder;

// Names are collected in reply order, so comparing the vectors also checks the sort order.
std::vector<std::string> listed_names(Json const& listing)
{
    std::vector<std::string> names;
    for (auto const& item : listing.at("items"))
        names.push_back(item.at("name").get<std::string>());
    return names;
}

TEST_F(ProjectFiles, ListingPutsFoldersFirstSortsWithoutCaseAndHidesClutter)
{
    write(project() / "B.txt", "bb");
    write(project() / "a.txt", "a");
    write(project() / "alpha", "");
    // .DS_Store and node_modules are hidden. Node_modules with a capital N is still listed, so the
    // clutter match is case-sensitive.
    write(project() / ".DS_Store", "");
    write(project() / "zeta" / "keep", "");
    write(project() / "node_modules" / "x", "");
    write(project() / "Node_modules" / "x", "");
    // A link to a folder is listed as a file. Here it sorts last among the files, after B.txt.
    fs::create_directory_symlink(project() / "zeta", project() / "ldir");

    auto listing = list_project_dir(project(), "");
    ASSERT_TRUE(listing.ok()) << listing.error().message;
    // The folders come first, then the files case-insensitively: "a.txt" sorts before "alpha"
    // because '.' sorts before 'l', and "B.txt" follows both.
    EXPECT_EQ(listed_names(*listing), (std::vector<std::string> { "Node_modules", "zeta", "a.txt", "alpha", "B.txt", "ldir" }));
    EXPECT_EQ(listing->at("dir"), "");
    // The exact reply: key order included.
    EXPECT_EQ(listing->at("items").at(4).dump(), R"({"name":"B.txt","dir":false,"size":2})");
    EXPECT_EQ(listing->at("items").at(5).at("dir"), false) << "a link to a folder is not a folder";

    // A leading slash is dropped, so "/zeta" lists zeta with "dir" equal to "zeta", and "/" is the
    // root with "dir" equal to "".
    auto nested = list_project_dir(project(), "/zeta");
    ASSERT_TRUE(nested.ok()) << nested.error().message;
    EXPECT_EQ(nested->dump(), R"({"dir":"zeta","items":[{"name":"keep","dir":false,"size":0}]})");
    EXPECT_EQ(list_project_dir(project(), "/")->at("dir"), "");
    // Listing a file returns the OS error text for ENOTDIR, code 20.
    EXPECT_EQ(list_project_dir(project(), "a.txt").error().message, "Not a directory (os error 20)");
}

TEST_F(ProjectFiles, ListingKeepsTheFirstTwoThousandSortedEntries)
{
    // Creates 2500 empty files f0000 to f2499. creat followed by close is enough to make them.
    for (int i = 0; i < 2500; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d", i);
        ::close(::creat((project() / name).c_str(), 0644));
    }
    auto listing = list_project_dir(project(), "");
    ASSERT_TRUE(listing.ok()) << listing.error().message;
    auto names = listed_names(*listing);
    // The cap applies after sorting, so the kept entries are f0000 to f1999, not whichever 2000
    // the directory yields first.
    ASSERT_EQ(names.size(), 2000u);
    EXPECT_EQ(names.front(), "f0000");
    EXPECT_EQ(names.back(), "f1999");
}

TEST_F(ProjectFiles, ReadingTellsBinaryFromTextAndCapsTheText)
{
    // read_project_file takes a list of root folders, and here only the project is allowed.
    std::vector<std::string> folders { project().string() };
    struct Case {
        char const* name;
        std::string bytes;
        bool binary;
        bool truncated;
    };
    // A NUL at index 7999 falls inside the first 8000 bytes and marks the file binary. A NUL at
    // index 8000 is past that window, so the file reads as text.
    std::string zero_at_7999(8100, 'a');
    zero_at_7999[7999] = '\0';
    std::string zero_at_8000(8100, 'a');
    zero_at_8000[8000] = '\0';
    Case const cases[] = {
        { "zero at 7999", zero_at_7999, true, false },
        { "zero at 8000", zero_at_8000, false, false },
        { "exactly the limit", std::string(file_text_limit, 'x'), false, false },
        { "one byte more", std::string(file_text_limit + 1, 'x'), false, true },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        write(project() / "f", row.bytes);
        auto read = read_project_file(folders, "f");
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_EQ(read->at("path"), (project() / "f").string());
        // "size" is the full size on disk even when the content is cut.
        EXPECT_EQ(read->at("size"), row.bytes.size());
        if (row.binary) {
            // A binary reply carries only path, binary and size: no content, truncated flag or
            // mtime.
            EXPECT_EQ(read->dump(), Json({ { "path", (project() / "f").string() }, { "binary", true }, { "size", 8100 } }).dump());
            continue;
        }
        EXPECT_EQ(read->at("truncated"), row.truncated);
        // The content is the first file_text_limit bytes. A file of exactly the limit is not
        // truncated; one byte more is.
        EXPECT_EQ(read->at("content"), row.bytes.substr(0, file_text_limit));
    }

    // A character cut by the limit becomes U+FFFD.
    write(project() / "thai", std::string(file_text_limit - 1, 'a') + "ก");
    EXPECT_TRUE(read_project_file(folders, "thai")->at("content").get<std::string>().ends_with("a\xEF\xBF\xBD"));

    write(project() / "small", "hi");
    // A full text reply holds path, content, truncated, size and mtime, in that order.
    EXPECT_EQ(read_project_file(folders, "small")->dump(),
        Json({ { "path", (project() / "small").string() }, { "content", "hi" }, { "truncated", false }, { "size", 2 },
                 { "mtime", file_mtime_ms(project() / "small") } })
            .dump());
    // A real file never reports mtime 0, which leaves 0 free to mean "unknown".
    EXPECT_NE(file_mtime_ms(project() / "small"), 0u);
    fs::create_directories(project() / "folder");
    // Reading a folder returns the OS error text for EISDIR, code 21.
    EXPECT_EQ(read_project_file(folders, "folder").error().message, "Is a directory (os error 21)");
}

TEST_F(ProjectFiles, WritingRefusesAFileChangedOnDisk)
{
    // With no expected mtime nothing is compared, and the missing parent folders are created.
    auto written = write_project_file(project(), "new/dir/a.txt", "one", std::nullopt);
    ASSERT_TRUE(written.ok()) << written.error().message;
    auto file = project() / "new/dir/a.txt";
    EXPECT_EQ(contents(file), "one");
    EXPECT_EQ(written->dump(), Json({ { "path", file.string() }, { "mtime", file_mtime_ms(file) } }).dump());

    // An expected mtime one below the actual value counts as changed on disk, so the write is
    // refused and the file keeps "one".
    auto stale = write_project_file(project(), "new/dir/a.txt", "two", written->at("mtime").get<uint64_t>() - 1);
    ASSERT_FALSE(stale.ok());
    EXPECT_EQ(stale.error().message, file_changed_text);
    EXPECT_EQ(contents(file), "one");

    EXPECT_TRUE(write_project_file(project(), "new/dir/a.txt", "three", written->at("mtime").get<uint64_t>()).ok());
    EXPECT_EQ(contents(file), "three");
    // An expected mtime given for a file that does not exist yet is ignored.
    EXPECT_TRUE(write_project_file(project(), "fresh.txt", "x", 12345).ok()) << "a missing file has nothing to compare";
    EXPECT_EQ(contents(project() / "fresh.txt"), "x");
}

TEST_F(ProjectFiles, ModificationTimeIsZeroWhenUnknownAndCreatesNothing)
{
    write(project() / "a.txt", "a");
    EXPECT_EQ(project_file_mtime(project(), "a.txt"), file_mtime_ms(project() / "a.txt"));
    // 0 is returned with no project, with a missing file and with a path escaping into the sibling
    // "outside" folder.
    EXPECT_EQ(project_file_mtime(std::nullopt, "a.txt"), 0u);
    EXPECT_EQ(project_file_mtime(project(), "gone/a.txt"), 0u);
    // Looking up the mtime must not create the missing parent folders.
    EXPECT_FALSE(fs::exists(project() / "gone"));
    EXPECT_EQ(project_file_mtime(project(), "../outside/x"), 0u);
}

TEST_F(ProjectFiles, CreatingRefusesATakenName)
{
    // Creating "a/b/c" also creates the intermediate folders. A created file starts empty.
    ASSERT_TRUE(create_project_path(project(), "a/b/c", PathKind::Folder).ok());
    EXPECT_TRUE(fs::is_directory(project() / "a/b/c"));
    ASSERT_TRUE(create_project_path(project(), "a/new.txt", PathKind::File).ok());
    EXPECT_EQ(contents(project() / "a/new.txt"), "");
    // An existing name is refused whether a file or a folder is being created.
    for (auto kind : { PathKind::File, PathKind::Folder }) {
        auto again = create_project_path(project(), "a/new.txt", kind);
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.error().message, "มีชื่อนี้อยู่แล้ว");
    }
}

TEST_F(ProjectFiles, RenamingNeverReplacesAndMovesALinkAsItself)
{
    write(project() / "a.txt", "a");
    write(project() / "b.txt", "b");
    // A relative link to a.txt, used to check that renaming moves the link itself.
    fs::create_symlink("a.txt", project() / "link");

    struct Case {
        char const* from;
        char const* to;
        std::string failure;
    };
    // The cases: a taken target, a missing source, an empty source (refused with the
    // outside-folder message), a target escaping into "outside", and ".." as a target, which is
    // refused as an invalid name.
    Case const cases[] = {
        { "a.txt", "b.txt", "มีชื่อนี้อยู่แล้ว" },
        { "missing", "c.txt", "ไม่พบไฟล์" },
        { "", "c", "อยู่นอกโฟลเดอร์โปรเจกต์" },
        { "a.txt", "../outside/a.txt", "อยู่นอกโฟลเดอร์โปรเจกต์" },
        { "a.txt", "..", "ชื่อไฟล์ไม่ถูกต้อง" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(std::string(row.from) + " -> " + row.to);
        auto renamed = rename_project_path(project(), row.from, row.to);
        ASSERT_FALSE(renamed.ok());
        EXPECT_EQ(renamed.error().message, row.failure);
    }
    // The refused overwrite left b.txt intact.
    EXPECT_EQ(contents(project() / "b.txt"), "b");

    // The link moves into the new "docs" folder and is still a link, while its target a.txt is
    // untouched.
    ASSERT_TRUE(rename_project_path(project(), "link", "docs/link2").ok());
    EXPECT_TRUE(fs::is_symlink(project() / "docs/link2"));
    EXPECT_EQ(contents(project() / "a.txt"), "a");
    // A leading slash on the source is read relative to the project.
    ASSERT_TRUE(rename_project_path(project(), "/a.txt", "docs/a.txt").ok());
    EXPECT_EQ(contents(project() / "docs/a.txt"), "a");
    EXPECT_FALSE(fs::exists(project() / "a.txt"));
}

} // namespace
} // namespace velmora
