/*
 * Drives the attachment commands through the real core dispatcher, as the front end would call
 * them. A config naming team "t" with a project folder and team "gone" with an empty one is
 * written first. Saving writes the decoded bytes under the project's attachment folder. Importing
 * returns a project-relative path and copies outside files in. Each failing call's error text is
 * compared exactly.
 */
#include "core_app.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::CoreApp;

TEST(AttachmentCommands, ReachTheProjectFolderThroughTheDispatcher)
{
    CoreApp core;
    auto project = core.home() / "project";
    core.write(project / "notes.txt", "notes");
    core.write(core.home() / "elsewhere" / "photo.png", "png");
    // The config has to be written before start(). "gone" has an empty cwd so that the first
    // failure case hits a known team without a folder.
    core.write(core.data_dir() / "config.json",
        Json { { "teams", { { { "id", "t" }, { "cwd", project.string() } }, { { "id", "gone" }, { "cwd", "" } } } } }.dump());
    core.start();

    auto saved = core.invoke("save_attachment", { { "team", "t" }, { "name", "a?.txt" }, { "data", "QQ==" } });
    ASSERT_TRUE(saved.ok) << saved.error;
    auto stored = saved.value.get<std::string>();
    EXPECT_EQ(stored.rfind(".velmora/attachments/", 0), 0u) << stored;
    // The '?' in "a?.txt" comes back as '_' after an unpinned prefix and a dash, so only the tail
    // is checked.
    EXPECT_TRUE(stored.ends_with("-a_.txt")) << stored;
    EXPECT_EQ(read_file(project / stored).value(), "A");

    auto inside = core.invoke("import_attachment", { { "team", "t" }, { "path", (project / "notes.txt").string() } });
    ASSERT_TRUE(inside.ok) << inside.error;
    // A file already inside the project is not copied, and its path relative to the project is
    // returned as it stands.
    EXPECT_EQ(inside.value, "notes.txt");
    auto copied = core.invoke("import_attachment", { { "team", "t" }, { "path", (core.home() / "elsewhere" / "photo.png").string() } });
    ASSERT_TRUE(copied.ok) << copied.error;
    EXPECT_EQ(read_file(project / copied.value.get<std::string>()).value(), "png");

    struct Case {
        char const* command;
        Json args;
        std::string failure;
    };
    // Each row gives a team with an empty cwd, a team missing from the config, base64 without its
    // padding, or a missing required key.
    Case const cases[] = {
        { "save_attachment", { { "team", "gone" }, { "name", "a" }, { "data", "QQ==" } }, "ไม่พบโฟลเดอร์โปรเจกต์ (สร้างโฟลเดอร์ก่อน)" },
        { "import_attachment", { { "team", "nobody" }, { "path", "/etc/hostname" } }, "ไม่พบโฟลเดอร์โปรเจกต์" },
        { "save_attachment", { { "team", "t" }, { "name", "a" }, { "data", "QQ" } }, "Invalid padding" },
        { "save_attachment", { { "team", "t" }, { "name", "a" } },
            "invalid args `data` for command `save_attachment`: command save_attachment missing required key data" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.failure);
        auto answer = core.invoke(row.command, row.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, row.failure);
    }
}

} // namespace
} // namespace velmora
