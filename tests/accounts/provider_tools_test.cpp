/*
 * Tests the account helpers that run the claude and codex command-line tools, or small shell
 * scripts in their place, and read what they answer: login status, version, the tool check,
 * finding a tool whose path stopped working, and the overview of every login. The ProviderTools
 * fixture gives each test a fresh HOME and a bin folder that holds only a node link. Every call
 * gets path_env() as its search path, so only tools linked into bin or named by full path can be
 * found. RunnerHarness supplies the application state for the helpers that take one.
 */
#include "account_fixtures.h"
#include "accounts/auth_overview.h"
#include "accounts/login_status.h"
#include "accounts/provider_cli.h"
#include "accounts/tool_check.h"
#include "runner/usage_limits.h"
#include "runner_harness.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::claude_logged_in;
using testing::codex_chatgpt_login;
using testing::real_cli;
using testing::RunnerHarness;
using testing::shell_script;
using testing::TempDir;

// The expectations in the version, tool check and overview tests compare against these exact
// strings printed by the real tools.
std::string const claude_version = "2.1.328 (Claude Code)";
std::string const codex_version = "codex-cli 0.169.0";

// Runs the real tools under throwaway homes: nothing of the machine's own logins is read, and
// the claude tool is kept from telemetry (these tests talk to no network).
class ProviderTools : public ::testing::Test {
protected:
    // SetUp runs before each test, so every test starts with a new HOME and an empty bin folder.
    void SetUp() override
    {
        ::setenv("HOME", (dir.path() / "home").c_str(), 1);
        ::setenv("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1", 1);
        std::filesystem::create_directories(dir.path() / "home");
        std::filesystem::create_directories(bin());
        // The tools are node programs: the search path must lead to node, and to nothing else.
        std::filesystem::create_symlink("/usr/bin/node", bin() / "node");
    }

    // folder creates the named folder under the temporary directory and returns it, so a row can
    // use it as a tool home right away.
    std::filesystem::path folder(std::string const& name)
    {
        auto path = dir.path() / name;
        std::filesystem::create_directories(path);
        return path;
    }
    std::filesystem::path bin() const { return dir.path() / "bin"; }
    // The search path is the bin folder alone, so lookups find node and whatever a test links
    // there, never the machine's own tools.
    std::string path_env() const { return bin().string(); }

    TempDir dir;
};

TEST_F(ProviderTools, ClaudeLoginStatusIsReadFromTheToolsJson)
{
    auto logged_in = folder("claude-in");
    claude_logged_in(logged_in);
    // This script prints valid JSON on stdout and a warning on stderr; its row expects the
    // all-null answer.
    auto warning = shell_script(dir.path() / "warns", R"(echo '{"loggedIn":true,"email":"x"}'; echo 'warning: old node' >&2)");
    // This is the answer for unreadable output or a tool that fails to start. Its method is null,
    // while a real logged-out tool answers "none".
    Json const nothing { { "logged_in", false }, { "account", nullptr }, { "plan", nullptr }, { "method", nullptr },
        { "org", nullptr } };
    struct Case {
        char const* name;
        std::string executable;
        std::optional<std::string> home;
        Json status;
    } const cases[] = {
        { "logged out: the tool exits with 1 and still answers", real_cli("claude"), folder("claude-out").string(),
            { { "logged_in", false }, { "account", nullptr }, { "plan", nullptr }, { "method", "none" },
                { "org", nullptr } } },
        { "a stored subscription login", real_cli("claude"), logged_in.string(),
            { { "logged_in", true }, { "account", "owner@example.com" }, { "plan", "max" }, { "method", "claude.ai" },
                { "org", "Example Org" } } },
        { "a warning beside the JSON makes it unreadable", warning, std::nullopt, nothing },
        { "a tool that cannot start", (dir.path() / "missing").string(), std::nullopt, nothing },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(claude_auth_status(row.executable, path_env(), row.home).dump(), row.status.dump());
    }
}

TEST_F(ProviderTools, CodexLoginStatusIsReadFromTheToolsWords)
{
    auto api_key = folder("codex-key");
    SpawnOptions login;
    login.program = "/bin/sh";
    // The key reaches codex on stdin through sh -c, with codex's path passed as $0. The login is
    // stored in the CODEX_HOME set just below.
    login.args = { "-c", "printf sk-test | \"$0\" login --with-api-key >/dev/null 2>&1", real_cli("codex") };
    login.set_env("CODEX_HOME", api_key.string());
    login.set_env("PATH", path_env());
    // value() throws if spawn or wait fails, which ends the test before the cases run.
    ASSERT_TRUE(spawn(login).value().wait().value().success());
    auto chatgpt = folder("codex-chatgpt");
    codex_chatgpt_login(chatgpt);

    // The rows show three rules. The words decide logged_in even after a clean exit. A failing
    // exit is never logged in, though the method is still read from the words. Standard error is
    // read as well as standard output.
    struct Case {
        char const* name;
        std::string executable;
        std::optional<std::string> home;
        bool logged_in;
        char const* method;
        // Checked with find, so a row only has to give a substring of the detail.
        char const* detail; // a part of it
    } const cases[] = {
        { "logged out", real_cli("codex"), folder("codex-out").string(), false, "", "Not logged in" },
        { "an API key", real_cli("codex"), api_key.string(), true, "api_key", "API key" },
        { "a ChatGPT login", real_cli("codex"), chatgpt.string(), true, "chatgpt", "Logged in using ChatGPT" },
        { "the words win over a clean exit", shell_script(dir.path() / "c1", "echo 'Not logged in'"), std::nullopt,
            false, "", "Not logged in" },
        { "a failed exit is never logged in", shell_script(dir.path() / "c2", "echo 'Logged in using ChatGPT' >&2; exit 1"),
            std::nullopt, false, "chatgpt", "ChatGPT" },
        { "standard error counts", shell_script(dir.path() / "c3", "echo 'Logged in using an API key - sk-***' >&2"),
            std::nullopt, true, "api_key", "sk-***" },
        { "a tool that cannot start", (dir.path() / "missing").string(), std::nullopt, false, "", "" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        auto status = codex_login_status(row.executable, path_env(), row.home);
        EXPECT_EQ(status["logged_in"], row.logged_in);
        EXPECT_EQ(status["method"], row.method);
        EXPECT_NE(status["detail"].get<std::string>().find(row.detail), std::string::npos) << status["detail"];
    }
}

TEST_F(ProviderTools, AVersionIsTheStandardOutputOfACleanExit)
{
    // tool_version takes the search path from the state, so path_env is set there rather than
    // passed in.
    RunnerHarness harness;
    harness.state()->path_env = path_env();
    // A version is standard output trimmed of surrounding spaces, with standard error ignored. A
    // non-zero exit or a failed start gives none, even if something was printed.
    struct Case {
        std::string tool;
        std::optional<std::string> version;
    } const cases[] = {
        { real_cli("claude"), claude_version },
        { real_cli("codex"), codex_version },
        { shell_script(dir.path() / "v1", "echo ' 1.2.3 '; echo noise >&2"), "1.2.3" },
        { shell_script(dir.path() / "v2", "echo 9.9.9; exit 1"), std::nullopt },
        { (dir.path() / "missing").string(), std::nullopt },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.tool);
        EXPECT_EQ(tool_version(*harness.state(), row.tool), row.version);
    }
}

TEST_F(ProviderTools, TheToolCheckAsksGitOnlyWhenItIsOnTheSearchPath)
{
    struct Case {
        char const* name;
        bool git_on_path;
        std::string codex;
    } const cases[] = {
        { "everything there", true, real_cli("codex") },
        { "no git on the search path, none missing otherwise", false, real_cli("codex") },
        { "a missing codex", true, (dir.path() / "missing").string() },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        Config config;
        config.settings.claude_path = real_cli("claude");
        config.settings.codex_path = row.codex;
        RunnerHarness harness(config);
        // Appending /usr/bin puts the machine's git on the search path. Without it, git answers
        // null while claude and codex, named by full path, still answer.
        harness.state()->path_env = path_env() + (row.git_on_path ? ":/usr/bin" : "");
        auto tools = check_tools(*harness.state());
        EXPECT_EQ(tools["claude"], claude_version);
        // A codex path that cannot run answers null in the check rather than making the whole
        // check fail.
        EXPECT_EQ(tools["codex"], row.codex == real_cli("codex") ? Json(codex_version) : Json(nullptr));
        if (row.git_on_path) {
            EXPECT_TRUE(tools["git"].get<std::string>().starts_with("git version ")) << tools["git"];
        } else {
            EXPECT_EQ(tools["git"], nullptr);
        }
    }
}

TEST_F(ProviderTools, AToolThatNoLongerAnswersIsLookedForAndRemembered)
{
    // Links the real codex into bin so the search path offers a working codex to fall back on.
    std::filesystem::create_symlink(real_cli("codex"), bin() / "codex");
    Config config;
    config.settings.claude_path = real_cli("claude");
    config.settings.codex_path = (dir.path() / "deleted/codex").string();
    RunnerHarness harness(config);
    auto& state = *harness.state();
    state.path_env = path_env();

    // A configured tool that answers is returned as it is and is not looked for.
    EXPECT_EQ(find_provider_clis(state, "claude"), real_cli("claude")); // answers: kept as it is
    // The configured codex path does not exist, so the tool is looked for on the search path. The
    // path found is then written into the settings, saved to the config file and sent as a config
    // event, as the next lines check.
    EXPECT_EQ(find_provider_clis(state, "codex"), (bin() / "codex").string());
    EXPECT_EQ(state.config.lock()->settings.codex_path, (bin() / "codex").string());
    auto saved = read_file(state.config_path);
    ASSERT_TRUE(saved.ok());
    EXPECT_NE(saved->find((bin() / "codex").string()), std::string::npos);
    auto event = harness.app().wait_event("config");
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["settings"]["codex_path"], (bin() / "codex").string());
}

TEST_F(ProviderTools, TheOverviewListsEveryLoginOfEveryInstalledTool)
{
    // Claude's account c1 is logged in, active and limited. Codex's configured path is gone, so
    // codex is found through bin. The codex account folder is empty, so that account reads logged
    // out.
    std::filesystem::create_symlink(real_cli("codex"), bin() / "codex");
    auto claude_home = folder("accounts/claude-c1");
    claude_logged_in(claude_home);
    Config config;
    config.settings.claude_path = real_cli("claude");
    config.settings.codex_path = "codex-gone";
    config.settings.accounts = {
        { "c1", "claude", "งาน", claude_home.string() },
        { "x1", "codex", "บ้าน", folder("accounts/codex-x1").string() },
    };
    config.settings.active_claude = "c1";
    RunnerHarness harness(config);
    auto& state = *harness.state();
    state.path_env = path_env();
    // Records a limit on c1 so that the overview's limit for c1 can be compared with limit_to_json
    // of the same snapshot.
    record_usage_limit(state, "claude", "c1", "usage limit", 1'893'456'000'000);
    auto limit = limit_to_json(snapshot_limits(state).at(0));

    // The machine's own login is listed first, with an empty id and a fixed name.
    auto own = [](Json status) {
        status["id"] = "";
        status["name"] = "บัญชีหลักของเครื่อง";
        return status;
    };
    Json claude_out { { "logged_in", false }, { "account", nullptr }, { "plan", nullptr }, { "method", "none" },
        { "org", nullptr } };
    Json claude_in { { "logged_in", true }, { "account", "owner@example.com" }, { "plan", "max" },
        { "method", "claude.ai" }, { "org", "Example Org" } };

    auto overview = auth_overview(state);

    std::vector<std::string> keys;
    for (auto const& [key, value] : overview.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "claude", "codex", "auto_failover" }));
    auto const& claude = overview["claude"];
    EXPECT_EQ(claude["installed"], true);
    EXPECT_EQ(claude["path"], real_cli("claude"));
    EXPECT_EQ(claude["version"], claude_version);
    ASSERT_EQ(claude["accounts"].size(), 2u);
    auto main_login = own(claude_out);
    // The own claude login is not active because active_claude names c1; under the throwaway HOME
    // it is also logged out.
    main_login["active"] = false;
    main_login["limit"] = nullptr;
    EXPECT_EQ(claude["accounts"][0].dump(), main_login.dump());
    auto named = claude_in;
    named["id"] = "c1";
    named["name"] = "งาน";
    named["active"] = true;
    named["limit"] = limit;
    EXPECT_EQ(claude["accounts"][1].dump(), named.dump());

    auto const& codex = overview["codex"];
    EXPECT_EQ(codex["path"], (bin() / "codex").string());
    // The version is what the tool said on either stream; under a temporary HOME codex adds a warning.
    EXPECT_TRUE(codex["version"].get<std::string>().starts_with(codex_version)) << codex["version"];
    ASSERT_EQ(codex["accounts"].size(), 2u);
    EXPECT_EQ(codex["accounts"][0]["id"], "");
    // No active codex account is set, so the own codex login is the active one.
    EXPECT_EQ(codex["accounts"][0]["active"], true);
    EXPECT_EQ(codex["accounts"][1]["name"], "บ้าน");
    EXPECT_EQ(codex["accounts"][1]["logged_in"], false);
    // auto_failover is not set in this config yet reads true here, while the next test sets it to
    // false and reads false.
    EXPECT_EQ(overview["auto_failover"], true);
}

TEST_F(ProviderTools, WithNeitherToolAnywhereBothAreNotInstalled)
{
    Config config;
    config.settings.claude_path = "claude";
    config.settings.codex_path = "codex";
    config.settings.auto_failover = false;
    RunnerHarness harness(config);
    harness.state()->path_env = path_env();
    // Bare names with no such tool on the search path give each provider only installed false and
    // an empty account list, with no path, version or own login.
    EXPECT_EQ(auth_overview(*harness.state()).dump(),
        R"({"claude":{"installed":false,"accounts":[]},"codex":{"installed":false,"accounts":[]},"auto_failover":false})");
}

} // namespace
} // namespace velmora
