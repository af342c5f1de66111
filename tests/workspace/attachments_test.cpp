/*
 * Checks how attachments are stored in a project's .velmora/attachments folder. save_attachment
 * decodes base64 bytes into a file named by attachment_file_name. import_attachment copies a file
 * from outside the project, or answers the project-relative path of a file already inside it.
 * ensure_attachments_dir prepares the folder with a .gitignore and creates files there without
 * replacing taken names. Each test uses a fresh temporary folder holding the project and a sibling
 * folder outside it. Failures are checked by their exact text and by what remains on disk.
 */
#include "base/fs.h"
#include "workspace/attachments.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Exact failure texts that the commands return.
constexpr char only_files[] = "แนบได้เฉพาะไฟล์";
constexpr char too_large[] = "ไฟล์ใหญ่เกิน 40 MB";

// A project folder and a folder beside it, both canonical, removed with everything in them.
class Attachments : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX in place. canonical then resolves any link in the temporary
        // path, so paths built from it match the resolved paths that the inside-project import
        // cases expect.
        char pattern[] = "/tmp/velmora-attach-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = fs::canonical(pattern);
        fs::create_directories(project());
        fs::create_directories(outside());
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path project() const { return m_root / "proj"; }
    fs::path outside() const { return m_root / "proj2"; }
    fs::path attachments() const { return project() / ".velmora" / "attachments"; }

    static void write(fs::path const& path, std::string_view contents)
    {
        fs::create_directories(path.parent_path());
        // A fatal assertion in this helper returns only from the helper; the test continues.
        ASSERT_TRUE(write_file_atomic(path, contents, 0644).ok());
    }

    // The files in the attachments folder besides ".gitignore", sorted.
    std::vector<std::string> stored_names() const
    {
        std::vector<std::string> names;
        std::error_code ignored;
        // The error_code overload yields nothing for a missing folder instead of throwing, so "no
        // attachments yet" reads as an empty list.
        for (auto const& entry : fs::directory_iterator(attachments(), ignored)) {
            if (entry.path().filename() != ".gitignore")
                names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Zero bytes of the given count in base64: whole quads of "AAAA" and a padded tail.
    static std::string zeros_base64(size_t count)
    {
        // Each 3 zero bytes encode as "AAAA", and a remainder of 1 or 2 bytes takes a padded quad.
        // For a count of 4: 4/3*4 = 4 characters "AAAA" plus "AA==", 8 characters decoding to 4
        // bytes.
        std::string text(count / 3 * 4, 'A');
        if (count % 3 == 1)
            text += "AA==";
        else if (count % 3 == 2)
            text += "AAA=";
        return text;
    }

    fs::path m_root;
};

std::string read(fs::path const& path)
{
    auto contents = read_file(path);
    // A failed read shows up as "<message>" inside the compared value instead of stopping the
    // test.
    return contents.ok() ? *contents : "<" + contents.error().message + ">";
}

std::string failure(Result<std::string> const& result)
{
    // Turns an unexpected success into text too, so a comparison with a failure message shows the
    // stored path.
    return result.ok() ? "succeeded with " + *result : result.error().message;
}

TEST_F(Attachments, SavedBytesLandUnderTheStoredNameInAFolderGitIgnores)
{
    auto saved = save_attachment(project(), "my report (v2).pdf", "AP9hAA==");
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    // At most eight digits with no leading zero, matching the clock value modulo 100'000'000 seen
    // in the name tests.
    EXPECT_TRUE(std::regex_match(*saved, std::regex(R"(\.velmora/attachments/(0|[1-9][0-9]{0,7})-my report _v2_\.pdf)"))) << *saved;
    EXPECT_EQ(read(project() / *saved), std::string("\0\xff" "a\0", 4));
    // "*" tells git to ignore everything in the folder.
    EXPECT_EQ(read(attachments() / ".gitignore"), "*\n");
}

TEST_F(Attachments, AnExistingGitignoreOfAnyKindStaysAsItIs)
{
    write(attachments() / ".gitignore", "keep me\n");
    ASSERT_TRUE(save_attachment(project(), "a.txt", "QQ==").ok());
    EXPECT_EQ(read(attachments() / ".gitignore"), "keep me\n");

    // A dangling link planted in a repository must not make us write outside it.
    fs::remove(attachments() / ".gitignore");
    // The save must not follow the link and create its target; the link itself is left in place.
    fs::create_symlink(outside() / "planted", attachments() / ".gitignore");
    ASSERT_TRUE(save_attachment(project(), "b.txt", "QQ==").ok());
    EXPECT_FALSE(fs::exists(outside() / "planted"));
    EXPECT_TRUE(fs::is_symlink(attachments() / ".gitignore"));
}

TEST_F(Attachments, TheSizeLimitIsFortyMebibytesExactly)
{
    auto at_limit = save_attachment(project(), "big.bin", zeros_base64(attachment_size_limit));
    ASSERT_TRUE(at_limit.ok()) << at_limit.error().message;
    // Exactly the limit is accepted; one byte more is refused below, and the count of 1 shows that
    // the refusal stored nothing.
    EXPECT_EQ(fs::file_size(project() / *at_limit), attachment_size_limit);

    EXPECT_EQ(failure(save_attachment(project(), "bigger.bin", zeros_base64(attachment_size_limit + 1))), too_large);
    EXPECT_EQ(stored_names().size(), 1u);
}

TEST_F(Attachments, ImportRefusesAFileOverTheLimitAndCopiesOneAtIt)
{
    write(outside() / "at.bin", "");
    write(outside() / "over.bin", "");
    fs::resize_file(outside() / "at.bin", attachment_size_limit);
    // Only the sizes are set, without writing content.
    fs::resize_file(outside() / "over.bin", attachment_size_limit + 1);
    EXPECT_EQ(failure(import_attachment(project(), (outside() / "over.bin").string())), too_large);
    // The oversized file is refused before the attachments folder is prepared, unlike the bad
    // content in the next test.
    EXPECT_FALSE(fs::exists(project() / ".velmora"));
    auto copied = import_attachment(project(), (outside() / "at.bin").string());
    ASSERT_TRUE(copied.ok()) << copied.error().message;
    EXPECT_EQ(fs::file_size(project() / *copied), attachment_size_limit);
}

TEST_F(Attachments, RefusedContentLeavesThePreparedFolderButNoFile)
{
    // The decoder's own text is passed through. The folder and its .gitignore were already made
    // when decoding failed.
    EXPECT_EQ(failure(save_attachment(project(), "x.png", "QR==")), "Invalid last symbol 82, offset 1.");
    EXPECT_EQ(read(attachments() / ".gitignore"), "*\n");
    EXPECT_TRUE(stored_names().empty());
}

TEST_F(Attachments, NoProjectFolderIsWordedPerCommand)
{
    // The save text carries an extra part in parentheses that the import text lacks.
    EXPECT_EQ(failure(save_attachment(std::nullopt, "a", "QQ==")), "ไม่พบโฟลเดอร์โปรเจกต์ (สร้างโฟลเดอร์ก่อน)");
    write(outside() / "a.txt", "a");
    EXPECT_EQ(failure(import_attachment(std::nullopt, (outside() / "a.txt").string())), "ไม่พบโฟลเดอร์โปรเจกต์");
}

TEST_F(Attachments, OneNameTwiceWithinAMillisecondKeepsBoth)
{
    auto folder = ensure_attachments_dir(project());
    ASSERT_TRUE(folder.ok()) << folder.error().message;
    std::vector<std::string> names;
    for (std::string contents : { "first", "second", "third" }) {
        // The writer receives the open descriptor; create_file returns the name it actually used,
        // numbering a taken name the way numbered_file_name does.
        auto name = folder->create_file("1-a.txt", 0644, [&](int fd) -> Status {
            EXPECT_EQ(::write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
            return Ok {};
        });
        ASSERT_TRUE(name.ok()) << name.error().message;
        names.push_back(*name);
    }
    EXPECT_EQ(names, (std::vector<std::string> { "1-a.txt", "1-a (2).txt", "1-a (3).txt" }));
    EXPECT_EQ(read(attachments() / "1-a.txt"), "first");
    EXPECT_EQ(read(attachments() / "1-a (2).txt"), "second");
    EXPECT_EQ(read(attachments() / "1-a (3).txt"), "third");

    // Through the command, quickly enough that several saves share a millisecond.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(save_attachment(project(), "same.txt", "QQ==").ok());
    size_t same = 0;
    for (auto const& name : stored_names())
        same += name.find("same") != std::string::npos;
    EXPECT_EQ(same, 30u);
}

TEST_F(Attachments, AFailedWriteTakesItsHalfWrittenFileAway)
{
    auto folder = ensure_attachments_dir(project());
    ASSERT_TRUE(folder.ok()) << folder.error().message;
    auto name = folder->create_file("1-half.txt", 0644, [](int fd) -> Status {
        EXPECT_EQ(::write(fd, "half", 4), 4);
        // The writer's failure is returned unchanged, and the partly written file is removed.
        return make_error("No space left on device (os error 28)");
    });
    EXPECT_EQ(failure(name), "No space left on device (os error 28)");
    EXPECT_TRUE(stored_names().empty());
}

TEST_F(Attachments, LinkedOrBlockedFoldersAreRefusedWithTheSystemsText)
{
    struct Case {
        char const* name;
        std::function<void()> plant;
        std::string failure;
    };
    write(m_root / "source.txt", "source");
    // Each link, whether to a folder or dangling, gives the system text for error 40, and a plain
    // file in the folder's place gives error 17. Both save and import must fail this way.
    Case const cases[] = {
        { ".velmora is a link", [&] { fs::create_directory_symlink(outside(), project() / ".velmora"); },
            "Too many levels of symbolic links (os error 40)" },
        { "attachments is a link", [&] {
             fs::create_directories(project() / ".velmora");
             fs::create_directory_symlink(outside(), attachments());
         },
            "Too many levels of symbolic links (os error 40)" },
        { ".velmora is a dangling link", [&] { fs::create_symlink(outside() / "nothing", project() / ".velmora"); },
            "Too many levels of symbolic links (os error 40)" },
        { ".velmora is a file", [&] { write(project() / ".velmora", "x"); }, "File exists (os error 17)" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        // remove_all removes a link itself, not what it points to, so the outside folder keeps
        // nothing from the previous case.
        fs::remove_all(project() / ".velmora");
        row.plant();
        EXPECT_EQ(failure(save_attachment(project(), "a.txt", "QQ==")), row.failure);
        EXPECT_EQ(failure(import_attachment(project(), (m_root / "source.txt").string())), row.failure);
        EXPECT_TRUE(fs::is_empty(outside())) << "something was written through the link";
    }
}

TEST_F(Attachments, ImportCopiesAFileFromOutsideUnderItsOwnName)
{
    write(outside() / "สรุป งาน.md", "# hello\n");
    ::chmod((outside() / "สรุป งาน.md").c_str(), 0600);
    auto copied = import_attachment(project(), (outside() / "สรุป งาน.md").string());
    ASSERT_TRUE(copied.ok()) << copied.error().message;
    EXPECT_TRUE(std::regex_match(*copied, std::regex(R"(\.velmora/attachments/[0-9]+-สรุป งาน\.md)"))) << *copied;
    EXPECT_EQ(read(project() / *copied), "# hello\n");
    EXPECT_EQ(read(attachments() / ".gitignore"), "*\n");
    // The copy has mode 0600 like its source, not the 0644 that the test helper writes with.
    EXPECT_EQ(fs::status(project() / *copied).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Attachments, ImportOfAFileInsideTheProjectAnswersItsPathAndCopiesNothing)
{
    write(project() / "src" / "main.rs", "fn main() {}\n");
    // A link outside pointing into the project, and a link inside pointing out of it; links are
    // resolved before the inside test.
    fs::create_symlink(project() / "src" / "main.rs", outside() / "link-in");
    write(outside() / "real.txt", "real");
    fs::create_symlink(outside() / "real.txt", project() / "link-out");
    struct Case {
        fs::path path;
        std::string reply; // "copy": a new attachment
    };
    Case const cases[] = {
        { project() / "src" / "main.rs", "src/main.rs" },
        { project() / "src" / ".." / "src" / "main.rs", "src/main.rs" },
        { outside() / "link-in", "src/main.rs" },
        // "proj2" begins with the text "proj" of the project folder but lies outside it.
        { project() / "link-out", "copy" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.path);
        auto reply = import_attachment(project(), row.path.string());
        ASSERT_TRUE(reply.ok()) << reply.error().message;
        if (row.reply == "copy")
            EXPECT_EQ(reply->rfind(".velmora/attachments/", 0), 0u) << *reply;
        else
            EXPECT_EQ(*reply, row.reply);
    }
    // Only the link that points outside was copied.
    EXPECT_EQ(stored_names().size(), 1u);
}

TEST_F(Attachments, ImportTakesOnlyRegularFiles)
{
    ASSERT_EQ(::mkfifo((outside() / "pipe").c_str(), 0600), 0);
    fs::create_directories(outside() / "folder");
    fs::create_directories(project() / "inner");
    struct Case {
        std::string path;
        std::string failure;
    };
    Case const cases[] = {
        { (outside() / "folder").string(), only_files },
        { (project() / "inner").string(), only_files },
        { project().string(), only_files },
        { (outside() / "pipe").string(), only_files },
        { "/dev/zero", only_files },
        { (outside() / "missing.txt").string(), "ไม่พบไฟล์ " + (outside() / "missing.txt").string() },
        { "relative/missing.txt", "ไม่พบไฟล์ relative/missing.txt" },
        { "", "ไม่พบไฟล์ " },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(failure(import_attachment(project(), row.path)), row.failure);
    }
    // No refused path stored anything.
    EXPECT_TRUE(stored_names().empty());
}

} // namespace
} // namespace velmora
