/*
 * Drives the project file commands through the core's dispatcher, with arguments given by key as
 * the page sends them. Team "t" has a project folder, and its one member "a" has a folder of its
 * own. The core starts only after both folders and the configuration exist. The test then lists,
 * reads, writes, creates, renames, searches and diffs in order, and each step relies on the files
 * the earlier ones left. It ends with a table of calls that must each fail with a given text.
 */
#include "core_app.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::CoreApp;

// The file, search and change commands as the page calls them: arguments by key, replies
// as JSON, failures as the texts the page shows.
TEST(ProjectFileCommands, BrowseEditAndSearchThroughTheDispatcher)
{
    CoreApp core;
    auto project = core.home() / "project";
    auto member = core.home() / "member";
    core.write(project / "src" / "main.txt", "Find me\n");
    core.write(member / "own.txt", "mine");
    // The member's own folder is its cwd, and the test expects a file there to be readable by
    // absolute path even though it lies outside the project.
    core.write(core.data_dir() / "config.json",
        Json { { "teams",
                   { { { "id", "t" }, { "cwd", project.string() },
                       { "agents", { { { "id", "a" }, { "cwd", member.string() } } } } } } } }
            .dump());
    core.start();

    auto listing = core.invoke("list_dir", { { "team", "t" }, { "path", "" } });
    ASSERT_TRUE(listing.ok) << listing.error;
    // Start-up has written ".velmora/project.json" beside the project's own "src".
    EXPECT_EQ(listing.value["dir"], "");
    // The test expects two entries: the .velmora folder written at start-up and src, with src
    // second.
    EXPECT_EQ(listing.value["items"].size(), 2u);
    // The directory's size is read back from the reply and spliced into the expected text. The
    // check therefore pins the key order name, dir, size and that no other key appears, whatever
    // size the file system reports.
    EXPECT_EQ(listing.value["items"][1].dump(), R"({"name":"src","dir":true,"size":)"
            + std::to_string(listing.value["items"][1]["size"].get<uint64_t>()) + "}");

    auto read = core.invoke("read_file", { { "team", "t" }, { "path", (member / "own.txt").string() } });
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.value["content"], "mine");

    // With a null expectedMtime the write has no conflict check; the reply carries the file's new
    // mtime in milliseconds.
    auto written = core.invoke("write_file", { { "team", "t" }, { "path", "src/new.txt" }, { "content", "ใหม่" }, { "expectedMtime", nullptr } });
    ASSERT_TRUE(written.ok) << written.error;
    auto mtime = written.value["mtime"].get<uint64_t>();
    // file_mtime must report the same time that write_file returned.
    EXPECT_EQ(core.invoke("file_mtime", { { "team", "t" }, { "path", "src/new.txt" } }).value, mtime);
    // An expected time one past the real one stands for a file changed elsewhere since it was
    // opened. The write is refused, and the file keeps its first content.
    auto stale = core.invoke("write_file", { { "team", "t" }, { "path", "src/new.txt" }, { "content", "x" }, { "expectedMtime", mtime + 1 } });
    EXPECT_EQ(stale.error, "CHANGED: ไฟล์ถูกแก้จากที่อื่นหลังจากที่คุณเปิด (อาจเป็นสมาชิกในทีม)");
    EXPECT_EQ(read_file(project / "src" / "new.txt").value(), "ใหม่");

    EXPECT_TRUE(core.invoke("create_path", { { "team", "t" }, { "path", "docs" }, { "dir", true } }).ok);
    auto renamed = core.invoke("rename_path", { { "team", "t" }, { "from", "src/new.txt" }, { "to", "docs/new.txt" } });
    ASSERT_TRUE(renamed.ok) << renamed.error;
    EXPECT_TRUE(renamed.value.is_null());
    EXPECT_EQ(read_file(project / "docs" / "new.txt").value(), "ใหม่");

    // The query differs in case from the text. The hit carries the path relative to the project, a
    // line number counted from 1, and the line without its line feed.
    auto hits = core.invoke("search_project", { { "team", "t" }, { "query", "find ME" } });
    ASSERT_TRUE(hits.ok) << hits.error;
    EXPECT_EQ(hits.value.dump(), R"([{"path":"src/main.txt","line":1,"text":"Find me"}])");
    // The project folder is not a git repository, so no changes are listed and a file's diff is
    // empty.
    EXPECT_EQ(core.invoke("project_changes", { { "team", "t" } }).value.dump(), R"({"repo":false,"files":[]})");
    EXPECT_EQ(core.invoke("file_diff", { { "team", "t" }, { "path", "docs/new.txt" } }).value, "");
    // An unknown team answers 0 here rather than a failure.
    EXPECT_EQ(core.invoke("file_mtime", { { "team", "nobody" }, { "path", "a" } }).value, 0);

    struct Case {
        char const* command;
        Json args;
        std::string failure;
    };
    Case const cases[] = {
        { "list_dir", { { "team", "nobody" }, { "path", "" } }, "ไม่พบโฟลเดอร์โปรเจกต์" },
        { "read_file", { { "team", "t" }, { "path", "/etc/hostname" } }, "ไฟล์อยู่นอกโฟลเดอร์โปรเจกต์" },
        { "trash_path", { { "team", "t" }, { "path", "/" } }, "อยู่นอกโฟลเดอร์โปรเจกต์" },
        { "create_path", { { "team", "t" }, { "path", "docs" }, { "dir", false } }, "มีชื่อนี้อยู่แล้ว" },
        { "search_project", { { "team", "nobody" }, { "query", "x" } }, "ไม่พบโฟลเดอร์โปรเจกต์" },
        { "file_diff", { { "team", "t" }, { "path", "gone" } }, "ไม่พบไฟล์ gone" },
        { "write_file", { { "team", "t" }, { "path", "a" }, { "content", "x" }, { "expectedMtime", -1 } },
            "invalid args `expectedMtime` for command `write_file`: " },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.command);
        auto answer = core.invoke(row.command, row.args);
        EXPECT_FALSE(answer.ok);
        // Only the start of the error is compared, as some failures add detail after it, such as
        // the parse message that follows the invalid args text for a negative expectedMtime.
        EXPECT_TRUE(answer.error.starts_with(row.failure)) << answer.error;
    }
    // The write_file call rejected at argument parsing must not have created its file.
    EXPECT_FALSE(std::filesystem::exists(project / "a"));
}

} // namespace
} // namespace velmora
