/*
 * Drives the git, clone, import, export and GitHub commands through CoreApp's dispatcher, with the
 * same names and JSON arguments a client would send, against a project configured as team t1. A
 * fixed sequence of git actions must succeed in order. git_info, git_clone and import_project then
 * check what they left behind. A table of bad calls closes the test, each with its exact failure
 * text, including the dispatcher's own argument errors.
 */
#include "lib/core_app.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::CoreApp;

TEST(RepositoryCommands, ReachGitImportAndExportThroughTheDispatcher)
{
    CoreApp core;
    // Canonical, so paths built here compare equal to the resolved paths the commands return.
    auto home = std::filesystem::canonical(core.home());
    auto project = home / "project";
    core.write(project / "README.md", "hello\n");
    // The config is written before start, making t1 a team whose folder is project.
    core.write(core.data_dir() / "config.json",
        Json { { "teams", { { { "id", "t1" }, { "name", "Shop" }, { "cwd", project.string() } } } } }.dump());
    core.start();

    struct Step {
        char const* command;
        Json args;
    };
    // Order matters: the repository must exist before the identity is set, and both before the
    // commit. A null b is accepted for commit.
    Step const steps[] = {
        { "git_action", { { "team", "t1" }, { "action", "init" } } },
        { "git_action", { { "team", "t1" }, { "action", "identity" }, { "a", "Owner" }, { "b", "owner@example.invalid" } } },
        { "git_action", { { "team", "t1" }, { "action", "commit" }, { "a", "first" }, { "b", nullptr } } },
    };
    for (auto const& step : steps) {
        auto answer = core.invoke(step.command, step.args);
        ASSERT_TRUE(answer.ok) << step.args.dump() << ": " << answer.error;
    }
    auto info = core.invoke("git_info", { { "team", "t1" } });
    ASSERT_TRUE(info.ok) << info.error;
    EXPECT_EQ(info.value["repo"], true);
    EXPECT_EQ(info.value["commits"][0]["subject"], "first");

    // The start-up wrote .velmora/project.json and the commit took it along, so the clone is a
    // folder another machine can open as a project; its id is taken here, so it gets a new one.
    std::filesystem::create_directories(home / "clones");
    auto cloned = core.invoke("git_clone", { { "url", project.string() }, { "parent", (home / "clones").string() } });
    ASSERT_TRUE(cloned.ok) << cloned.error;
    // The clone lands in a folder named after the source, inside the given parent.
    EXPECT_EQ(cloned.value, (home / "clones" / "project").string());
    auto imported = core.invoke("import_project", { { "folder", cloned.value } });
    ASSERT_TRUE(imported.ok) << imported.error;
    EXPECT_NE(imported.value["id"], "t1");
    EXPECT_EQ(imported.value["name"], "Shop");
    EXPECT_EQ(imported.value["cwd"], cloned.value);

    auto status = core.invoke("gh_status");
    ASSERT_TRUE(status.ok) << status.error;
    // Only the key's presence is checked, so the test passes whether or not the GitHub tool is
    // installed.
    EXPECT_TRUE(status.value.contains("installed")) << status.value.dump();

    struct Case {
        char const* command;
        Json args;
        std::string failure;
    };
    // The unknown team t9 gets the no-project-folder failure from every command that takes a team.
    // Importing the same clone again is refused, and so are an unknown action and a missing clone
    // parent. A repo name with a space is rejected. The last three rows come from the dispatcher's
    // argument checks and name the key and the command.
    Case const cases[] = {
        { "export_history", { { "team", "t1" } }, "ยังไม่มีประวัติ" },
        { "export_history", { { "team", "t9" } }, "ไม่พบโฟลเดอร์โปรเจกต์" },
        { "import_project", { { "folder", cloned.value } }, "โฟลเดอร์นี้เปิดเป็นโปรเจกต์อยู่แล้ว" },
        { "git_action", { { "team", "t1" }, { "action", "rebase" } }, "unknown git action" },
        { "git_action", { { "team", "t9" }, { "action", "pull" } }, "ไม่พบโฟลเดอร์โปรเจกต์" },
        { "git_clone", { { "url", "x" }, { "parent", (home / "none").string() } }, "ไม่พบโฟลเดอร์ปลายทาง" },
        { "gh_create", { { "team", "t1" }, { "name", "my tool" }, { "private", true } }, "ชื่อ repo ใช้ได้เฉพาะ a-z 0-9 - _ ." },
        { "git_action", { { "team", "t1" } },
            "invalid args `action` for command `git_action`: command git_action missing required key action" },
        { "git_action", { { "team", "t1" }, { "action", "commit" }, { "a", 5 } },
            "invalid args `a` for command `git_action`: invalid type: integer `5`, expected a string" },
        { "gh_create", { { "team", "t1" }, { "name", "tool" }, { "private", "yes" } },
            "invalid args `private` for command `gh_create`: invalid type: string \"yes\", expected a boolean" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(std::string(row.command) + " " + row.args.dump());
        auto answer = core.invoke(row.command, row.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, row.failure);
    }
}

} // namespace
} // namespace velmora
