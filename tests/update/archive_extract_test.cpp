/*
 * Tests extract_tar_gz against archives built entry by entry with libarchive. build_archive turns
 * a list of Entry rows into gzip-compressed pax bytes held in a string, and each test unpacks
 * those bytes into a scratch folder. The first test checks files, folders, both kinds of links and
 * the stripping of set-id bits. A table-driven test checks that hostile, oversized or crowded
 * archives are refused with a given message and leave nothing outside. The last test checks that
 * bytes that are not a gzipped tar are refused as unreadable.
 */
#include "update/archive_extract.h"
#include "update/update_fixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// One archive member: a regular file with mode 0644 unless set otherwise; an empty symlink or
// hardlink means the entry carries no link target.
struct Entry {
    std::string name;
    mode_t type { AE_IFREG };
    std::string content;
    std::string symlink;
    std::string hardlink;
    mode_t mode { 0644 };
};

// A gzip-compressed pax archive written entry by entry, so that it can hold what no careful
// archiver would write.
std::string build_archive(std::vector<Entry> const& entries)
{
    std::string bytes;
    struct archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    // The write callback appends each chunk to bytes and reports the whole size as written; no
    // open or close callbacks are needed for an in-memory target.
    archive_write_open(
        writer, &bytes, nullptr,
        [](struct archive*, void* out, void const* data, size_t size) -> la_ssize_t {
            static_cast<std::string*>(out)->append(static_cast<char const*>(data), size);
            return la_ssize_t(size);
        },
        nullptr);
    for (auto const& each : entries) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, each.name.c_str());
        archive_entry_set_filetype(entry, each.type);
        // Only permission bits go here, set-id bits included, so 04755 reaches the archive as
        // written.
        archive_entry_set_perm(entry, each.mode);
        if (!each.symlink.empty())
            archive_entry_set_symlink(entry, each.symlink.c_str());
        if (!each.hardlink.empty())
            archive_entry_set_hardlink(entry, each.hardlink.c_str());
        // A character device needs a device number in its header; any number serves, since the
        // extractor must refuse the entry.
        if (each.type == AE_IFCHR)
            archive_entry_set_rdev(entry, makedev(1, 3));
        // The size follows the content, so folders and links get zero and no data is written for
        // them.
        archive_entry_set_size(entry, la_int64_t(each.content.size()));
        archive_write_header(writer, entry);
        if (!each.content.empty())
            archive_write_data(writer, each.content.data(), each.content.size());
        archive_entry_free(entry);
    }
    // Closing flushes the compressor's remaining output into bytes; returning before this would
    // leave the string cut off mid-stream.
    archive_write_close(writer);
    archive_write_free(writer);
    return bytes;
}

mode_t mode_of(fs::path const& path)
{
    struct stat info {};
    ::lstat(path.c_str(), &info);
    // lstat reports on a link itself rather than its target; the mask drops the file type but
    // keeps set-id and sticky bits, so 04755 would still show as 04755.
    return info.st_mode & 07777;
}

TEST(ArchiveExtract, UnpacksFilesFoldersAndLinksThatStayInside)
{
    ScratchDir dir;
    auto into = dir.path() / "into";
    fs::create_directories(into);
    // app/up goes through share/.. back to app/velmora, which stays inside; the hard link target
    // is named from the archive root, not from the link's folder.
    auto archive = build_archive({
        { .name = "./", .type = AE_IFDIR, .mode = 0755 },
        { .name = "app/", .type = AE_IFDIR, .mode = 0755 },
        { .name = "app/velmora", .content = "#!/bin/sh\n", .mode = 04755 },
        { .name = "app/share/readme.txt", .content = "hello" },
        { .name = "app/current", .type = AE_IFLNK, .symlink = "share/readme.txt" },
        { .name = "app/up", .type = AE_IFLNK, .symlink = "share/../velmora" },
        { .name = "app/again.txt", .hardlink = "app/share/readme.txt" },
    });
    auto unpacked = extract_tar_gz(archive, into);
    ASSERT_TRUE(unpacked.ok()) << unpacked.error().message;
    EXPECT_EQ(testing::read_text(into / "app/share/readme.txt"), "hello");
    // The link target is resolved from app/, so share/readme.txt reaches the same file as the line
    // above.
    EXPECT_EQ(testing::read_text(into / "app/current"), "hello");
    EXPECT_EQ(testing::read_text(into / "app/again.txt"), "hello");
    EXPECT_EQ(fs::read_symlink(into / "app/up"), "share/../velmora");
    // The archive gives 04755; only 0755 may survive.
    EXPECT_EQ(mode_of(into / "app/velmora"), mode_t(0755)) << "no set-id bits from a download";
}

TEST(ArchiveExtract, RefusesEntriesThatLandOutsideOrAreNoPlainFiles)
{
    struct Case {
        char const* name;
        std::vector<Entry> entries;
        std::string refusal;
    };
    // The limits passed below are 1024 bytes and 3 entries: 2048 bytes is over the first, four
    // entries over the second. In the chain case app/a points at app itself, so a/../.. from app/
    // climbs two levels above app, which only shows when the earlier link is followed.
    Case const cases[] = {
        { "absolute name", { { .name = "/tmp/velmora-absolute-entry", .content = "x" } }, "would land outside" },
        { "parent folder", { { .name = "../escape", .content = "x" } }, "would land outside" },
        { "parent folder inside the name", { { .name = "app/../../escape", .content = "x" } }, "would land outside" },
        { "link climbing out", { { .name = "app/l", .type = AE_IFLNK, .symlink = "../../escape" } }, "leads out" },
        { "absolute link", { { .name = "app/l", .type = AE_IFLNK, .symlink = "/etc" } }, "leads out" },
        { "chain of links climbing out",
            { { .name = "app/", .type = AE_IFDIR, .mode = 0755 }, { .name = "app/a", .type = AE_IFLNK, .symlink = "." },
                { .name = "app/b", .type = AE_IFLNK, .symlink = "a/../.." } },
            "leads out" },
        { "hard link to outside", { { .name = "app/h", .hardlink = "../escape" } }, "leads out" },
        { "device", { { .name = "app/null", .type = AE_IFCHR } }, "is a device, pipe or socket" },
        { "pipe", { { .name = "app/fifo", .type = AE_IFIFO } }, "is a device, pipe or socket" },
        { "too large", { { .name = "app/big", .content = std::string(2048, 'x') } }, "unpacks to more than 1024 bytes" },
        { "too many entries",
            { { .name = "a", .content = "1" }, { .name = "b", .content = "2" }, { .name = "c", .content = "3" },
                { .name = "d", .content = "4" } },
            "has more than 3 entries" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        // Unpacking two levels down keeps every escape inside the scratch folder: ../escape,
        // app/../../escape and a link to ../../escape from app/ all land at deep/escape, which is
        // checked below.
        auto into = dir.path() / "deep" / "into";
        fs::create_directories(into);
        auto unpacked = extract_tar_gz(build_archive(row.entries), into, { .max_total_bytes = 1024, .max_entries = 3 });
        ASSERT_FALSE(unpacked.ok());
        EXPECT_NE(unpacked.error().message.find(row.refusal), std::string::npos) << unpacked.error().message;
        EXPECT_FALSE(fs::exists(dir.path() / "deep" / "escape"));
        // Checked for every row, not just the absolute-name one, since any refused archive must
        // have written nothing there.
        EXPECT_FALSE(fs::exists("/tmp/velmora-absolute-entry"));
    }
}

TEST(ArchiveExtract, RefusesWhatIsNotAGzippedTar)
{
    ScratchDir dir;
    // The bytes are handed over directly; no file is involved.
    auto unpacked = extract_tar_gz("just some text, not an archive", dir.path());
    ASSERT_FALSE(unpacked.ok());
    EXPECT_TRUE(unpacked.error().message.starts_with("the archive cannot be read")) << unpacked.error().message;
}

} // namespace
} // namespace velmora
