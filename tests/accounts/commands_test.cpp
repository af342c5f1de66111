// The page commands of the team, approvals, accounts and terminal jobs, through the real
// dispatcher of a started application.
#include "account_fixtures.h"
#include "lib/core_app.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::CoreApp;

// Runs each page command through app.invoke in table order. The rows depend on one another:
// add_account stores the new id in added, auth_status expects it as the second codex account, and
// remove_account at the end deletes it.
TEST(PageCommands, EachCommandReadsItsArgumentsAndAnswersInItsForm)
{
    CoreApp app;
    // The terminal script copies the script it is handed ($1) next to itself as .seen. This lets
    // the auth_action and gh_login rows succeed without opening a window.
    auto terminal = testing::shell_script(app.home() / "terminal", "cp \"$1\" \"$0.seen\"");
    ::setenv("VELMORA_TERMINAL", terminal.c_str(), 1);
    ::setenv("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1", 1);
    // The config is written before start, so the app loads one team with one agent and the real
    // tool paths. check_tools then answers with the versions those tools print.
    app.write(app.data_dir() / "config.json",
        R"({"teams":[{"id":"t1","agents":[{"id":"a","name":"Ann"}]}],"settings":{"claude_path":")"
            + testing::real_cli("claude") + R"(","codex_path":")" + testing::real_cli("codex") + R"("}})");
    app.start();

    struct Case {
        char const* command;
        Json args;
        // An empty error means only that the call must fail; a non-empty one must also equal the
        // answer's error text.
        std::optional<std::string> error; // none: answered
        std::function<void(Json const&)> check;
    };
    auto null_answer = [](Json const& value) { EXPECT_EQ(value, nullptr); };
    // keys compares the keys in the order items() yields them, so both the set of keys and their
    // order are checked.
    auto keys = [](std::vector<std::string> expected) {
        return [expected](Json const& value) {
            std::vector<std::string> found;
            for (auto const& [key, item] : value.items())
                found.push_back(key);
            EXPECT_EQ(found, expected);
        };
    };
    // Filled in by the add_account row and read by auth_status and remove_account, so those must
    // stay after it.
    std::string added;
    // A stop_agent row without an agent, and a set_paused row whose paused is the string "true",
    // must both be refused: arguments are checked for presence and type, not converted.
    std::vector<Case> const cases {
        { "stop_agent", { { "team", "t1" }, { "agent", "a" } }, std::nullopt, null_answer },
        { "stop_agent", { { "team", "t1" } }, "", {} },
        { "set_paused", { { "team", "t1" }, { "paused", true } }, std::nullopt, null_answer },
        { "set_paused", { { "team", "t1" }, { "paused", "true" } }, "", {} },
        { "set_paused", { { "team", "t1" }, { "paused", false } }, std::nullopt, null_answer },
        { "clear_log", { { "team", "t1" } }, std::nullopt, null_answer },
        { "resolve_approval", { { "id", "nope" }, { "decision", "allow" }, { "note", "" } }, std::nullopt, null_answer },
        { "retry_limit", { { "provider", "claude" } }, std::nullopt, null_answer },
        { "switch_team_provider", { { "team", "t1" }, { "from", "claude" }, { "to", "codex" } }, std::nullopt,
            null_answer },
        { "check_tools", Json::object(), std::nullopt,
            [](Json const& value) {
                EXPECT_EQ(value["claude"], "2.1.328 (Claude Code)");
                EXPECT_EQ(value["codex"], "codex-cli 0.169.0");
            } },
        { "list_models", Json::object(), std::nullopt, keys({ "claude", "codex", "codex_default" }) },
        { "add_account", { { "provider", "codex" }, { "name", " บ้าน " } }, std::nullopt,
            [&](Json const& value) {
                // The stored name has its surrounding spaces trimmed.
                EXPECT_EQ(value["name"], "บ้าน");
                added = value["id"];
            } },
        { "auth_status", Json::object(), std::nullopt,
            [&](Json const& value) {
                keys({ "claude", "codex", "auto_failover" })(value);
                // Two codex accounts: the machine's own login comes first, then the one just
                // added.
                EXPECT_EQ(value["codex"]["accounts"].size(), 2u);
                EXPECT_EQ(value["codex"]["accounts"][1]["id"], added);
            } },
        { "auth_action", { { "provider", "codex" }, { "action", "login" } }, std::nullopt,
            [](Json const& value) { EXPECT_EQ(value, "เปิดหน้าต่าง Terminal แล้ว ทำตามขั้นตอนในนั้น"); } },
        { "auth_action", { { "provider", "git" }, { "action", "login" }, { "account", nullptr } }, "unknown action", {} },
        { "gh_login", Json::object(), std::nullopt, null_answer },
    };
    for (auto const& row : cases) {
        // Failures are tagged with the command and its arguments, since several rows share one
        // command.
        SCOPED_TRACE(std::string(row.command) + " " + row.args.dump());
        auto answer = app.invoke(row.command, row.args);
        if (row.error) {
            EXPECT_FALSE(answer.ok);
            if (!row.error->empty()) {
                EXPECT_EQ(answer.error, *row.error);
            }
            continue;
        }
        // Answered rows stop here on failure, so check is only called on an answer that succeeded.
        ASSERT_TRUE(answer.ok) << answer.error;
        row.check(answer.value);
    }
    auto removed = app.invoke("remove_account", { { "id", added } });
    ASSERT_TRUE(removed.ok) << removed.error;
    // Removing the only stored account empties the list. The agent's provider reads Codex because
    // the earlier switch_team_provider row moved team t1 from claude to codex.
    EXPECT_TRUE(app.state()->config.lock()->settings.accounts.empty());
    EXPECT_EQ(app.state()->config.lock()->teams[0].agents[0].provider, Provider::Codex);
    ::unsetenv("VELMORA_TERMINAL");
}

} // namespace
} // namespace velmora
