/*
 * Tests write_file_atomic and read_file inside a fresh directory that each test gets from the
 * TempDir fixture and that is removed afterwards. The tests check three things: a replaced file
 * has exactly the requested mode, no temporary file is left behind, and a link planted at the
 * temporary name is replaced rather than written through. A missing file reports the system's
 * error text.
 */
#include "base/fs.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velmora {
namespace {

class TempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/velmora-fs-XXXXXX";
        m_dir = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::filesystem::path m_dir;
};

TEST_F(TempDir, AtomicWriteReplacesTheFileWithExactModeAndLeavesNoTemporary)
{
    auto file = m_dir / "data.json";
    ASSERT_TRUE(write_file_atomic(file, "one", 0644).ok());
    // The second write asks for a narrower mode than the first, so the check below shows that the
    // mode is set on every write and not carried over from the old file.
    ASSERT_TRUE(write_file_atomic(file, "two", 0600).ok());
    EXPECT_EQ(read_file(file).value(), "two");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The directory should hold only the target, so any second entry would be a temporary file
    // that was left behind.
    size_t entries = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator(m_dir))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

// Whatever an earlier crash or someone else left at a fixed temporary name is replaced, never
// written through: a link, or a hard link to a file that must keep its content.
TEST_F(TempDir, AtomicWriteReplacesWhatLiesAtTheTemporaryNameWithoutWritingThroughIt)
{
    struct Case {
        char const* name;
        std::function<void(std::filesystem::path const& outside, std::filesystem::path const& temporary)> plant;
    };
    Case const cases[] = {
        { "a symbolic link", [](auto const& outside, auto const& temporary) { std::filesystem::create_symlink(outside, temporary); } },
        { "a hard link", [](auto const& outside, auto const& temporary) { std::filesystem::create_hard_link(outside, temporary); } },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        auto file = m_dir / "config.json";
        auto temporary = m_dir / "config.json.tmp";
        auto outside = m_dir / "outside";
        ASSERT_TRUE(write_file_atomic(outside, "keep", 0600).ok());
        row.plant(outside, temporary);
        // The fourth argument names the temporary path that the writer uses, so the test can plant
        // a link there beforehand.
        ASSERT_TRUE(write_file_atomic(file, "new", 0600, temporary).ok());
        EXPECT_EQ(read_file(outside).value(), "keep");
        EXPECT_EQ(read_file(file).value(), "new");
        // symlink_status does not follow links, so a dangling symbolic link left at the name would
        // still count as existing.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));
        // Each row must start from an empty directory, because creating a link fails if the name
        // is already taken.
        std::filesystem::remove(file);
        std::filesystem::remove(outside);
    }
}

TEST_F(TempDir, ReadingAMissingFileFailsWithTheSystemText)
{
    auto result = read_file(m_dir / "missing");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "No such file or directory");
}

} // namespace
} // namespace velmora
