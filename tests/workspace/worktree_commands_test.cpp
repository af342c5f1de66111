/*
 * Drives the worktree commands end to end through the app's command dispatcher. It builds a real
 * one-commit git repository, writes a config with team t1 and member dev, and starts the app. It
 * then turns isolation on and checks the config event, the status, diff and merge replies, and the
 * rejection of bad arguments.
 */
#include "lib/core_app.h"
#include "tools/run_git.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::CoreApp;

TEST(WorktreeCommands, ReachTheMemberWorktreesThroughTheDispatcher)
{
    CoreApp core;
    auto project = core.home() / "project";
    core.write(project / "README.md", "hello\n");
    // A failed git call fails the test, but ASSERT_TRUE inside the lambda only returns from the
    // lambda, so the later steps still run.
    auto git = [&](std::vector<std::string> args) {
        auto result = run_git("/usr/local/bin:/usr/bin:/bin", project, "git", args, 30);
        ASSERT_TRUE(result.ok) << result.out;
    };
    git({ "init", "-q", "-b", "main" });
    git({ "add", "README.md" });
    // The identity is passed with -c so the commit works without any git user configured on the
    // machine.
    git({ "-c", "user.name=Owner", "-c", "user.email=owner@example.invalid", "commit", "-q", "-m", "first" });
    Json dev { { "id", "dev" }, { "name", "Dev" } };
    core.write(core.data_dir() / "config.json",
        Json { { "teams", { { { "id", "t1" }, { "cwd", project.string() }, { "agents", { dev } } } } } }.dump());
    // The config file is written before start(), so the started app already knows team t1.
    core.start();
    // The folder is built from the team id and the member's name "Dev", not the id "dev".
    auto folder = (core.data_dir() / "worktrees" / "t1" / "Dev").string();

    auto on = core.invoke("set_isolated", { { "team", "t1" }, { "agent", "dev" }, { "on", true } });
    ASSERT_TRUE(on.ok) << on.error;
    EXPECT_EQ(on.value, "Dev ทำงานในพื้นที่แยกบน branch velmora/Dev");
    Json config;
    // Only the last config event is kept, so the checks below see the configuration after
    // set_isolated.
    for (auto const& message : core.app().events()) {
        if (message["event"] == "config")
            config = message["payload"];
    }
    EXPECT_EQ(config["teams"][0]["agents"][0]["isolated"], true);
    EXPECT_EQ(config["teams"][0]["agents"][0]["cwd"], folder);

    auto status = core.invoke("worktree_status", { { "team", "t1" } });
    ASSERT_TRUE(status.ok) << status.error;
    EXPECT_EQ(status.value["members"][0]["path"], folder);

    struct Case {
        char const* command;
        Json args;
        bool ok;
        Json answer; // the value, or the failure text
    };
    // Each row gives the command, its args, whether it succeeds, and the value or error text. An
    // unknown team succeeds with an empty array, while a missing or non-boolean on is rejected
    // with a message naming the key and the command.
    Case const cases[] = {
        { "worktree_diff", { { "team", "t1" }, { "agent", "dev" } }, true, "" },
        { "merge_member", { { "team", "t1" }, { "agent", "dev" } }, true, "Dev ไม่มีงานใหม่ให้รวม" },
        { "worktree_status", { { "team", "t9" } }, true, Json::array() },
        { "merge_member", { { "team", "t1" }, { "agent", "nobody" } }, false, "ไม่มีสมาชิกชื่อ 'nobody'" },
        { "set_isolated", { { "team", "t1" }, { "agent", "dev" } }, false,
            "invalid args `on` for command `set_isolated`: command set_isolated missing required key on" },
        { "set_isolated", { { "team", "t1" }, { "agent", "dev" }, { "on", "yes" } }, false,
            "invalid args `on` for command `set_isolated`: invalid type: string \"yes\", expected a boolean" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(std::string(row.command) + " " + row.args.dump());
        auto answer = core.invoke(row.command, row.args);
        EXPECT_EQ(answer.ok, row.ok);
        // The error string is wrapped in Json so that both outcomes compare through one
        // expectation.
        EXPECT_EQ(row.ok ? answer.value : Json(answer.error), row.answer);
    }
}

} // namespace
} // namespace velmora
