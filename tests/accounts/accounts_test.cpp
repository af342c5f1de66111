#include "account_fixtures.h"
#include "accounts/accounts.h"
#include "runner_harness.h"

#include <functional>
#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::put_file;
using testing::RunnerHarness;
using testing::TempDir;

namespace fs = std::filesystem;

size_t config_events(RunnerHarness& harness)
{
    harness.app().app().emit("settled", nullptr);
    EXPECT_TRUE(harness.app().wait_event("settled", testing::patience));
    size_t count = 0;
    for (auto const& event : harness.app().events())
        count += event["event"] == "config";
    return count;
}

TEST(Accounts, AnAddedAccountGetsItsOwnFolderUnderTheDataDirectory)
{
    RunnerHarness harness;
    auto& state = *harness.state();
    auto account = add_account(state, "codex", "  Work  ");
    ASSERT_TRUE(account.ok()) << account.error().message;
    EXPECT_EQ(account->name, "Work");
    EXPECT_EQ(account->provider, "codex");
    EXPECT_EQ(account->id.size(), 8u);
    EXPECT_EQ(account->id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(fs::path(account->home), harness.data_dir() / "accounts" / ("codex-" + account->id));
    EXPECT_TRUE(fs::is_directory(account->home));
    EXPECT_EQ(state.config.lock()->settings.accounts, std::vector<Account> { *account });
    EXPECT_NE(read_file(state.config_path)->find(account->home), std::string::npos);
    EXPECT_EQ(config_events(harness), 1u);

    // The provider names the folder, so nothing else may become one.
    auto refused = add_account(state, "../../elsewhere", "x");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(state.config.lock()->settings.accounts.size(), 1u);
}

TEST(Accounts, RemovingDeletesOnlyAFolderThatLiesInsideTheAccountsFolder)
{
    TempDir outside;
    put_file(outside.path() / "keep/file", "x");
    struct Case {
        char const* name;
        std::function<std::string(fs::path const& accounts)> home; // made before the removal
        bool deleted;
        fs::path survivor; // relative to `outside`, checked when set
    } const cases[] = {
        { "its own folder", [](fs::path const& a) { put_file(a / "claude-1/x", "x"); return (a / "claude-1").string(); },
            true, {} },
        { "a folder edited to lie elsewhere", [&](fs::path const&) { return (outside.path() / "keep").string(); },
            false, "keep/file" },
        { "a way out through ..", [&](fs::path const& a) {
              fs::create_directories(a);
              return (a / ".." / ".." / outside.path().filename()).string(); },
            false, "keep/file" },
        { "the accounts folder itself", [](fs::path const& a) {
              put_file(a / "codex-9/x", "x");
              return a.string() + "/"; },
            false, {} },
        { "a link is removed as a link", [&](fs::path const& a) {
              fs::create_directories(a);
              fs::create_directory_symlink(outside.path() / "keep", a / "claude-link");
              return (a / "claude-link").string(); },
            true, "keep/file" },
        { "a folder reached through a link", [&](fs::path const& a) {
              fs::create_directories(a);
              fs::create_directory_symlink(outside.path(), a / "via");
              return (a / "via" / "keep").string(); },
            false, "keep/file" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        RunnerHarness harness;
        auto& state = *harness.state();
        auto accounts = harness.data_dir() / "accounts";
        auto home = row.home(accounts);
        {
            auto config = state.config.lock();
            config->settings.accounts = { { "a1", "claude", "A", home }, { "b2", "codex", "B", "/nowhere" } };
            config->settings.active_claude = "a1";
            config->settings.active_codex = "b2";
        }
        remove_account(state, "a1");
        {
            auto config = state.config.lock();
            EXPECT_EQ(config->settings.accounts.size(), 1u);
            EXPECT_EQ(config->settings.accounts[0].id, "b2");
            EXPECT_EQ(config->settings.active_claude, "");
            EXPECT_EQ(config->settings.active_codex, "b2");
        }
        EXPECT_EQ(!fs::exists(fs::symlink_status(home)), row.deleted);
        EXPECT_TRUE(fs::is_directory(accounts) || !fs::exists(accounts));
        if (!row.survivor.empty()) {
            EXPECT_TRUE(fs::exists(outside.path() / row.survivor));
        }
        EXPECT_EQ(config_events(harness), 1u);
    }
}

TEST(Accounts, RemovingAnUnknownIdStillClearsThatActiveIdAndSaves)
{
    RunnerHarness harness;
    auto& state = *harness.state();
    state.config.lock()->settings.active_codex = "ghost";
    remove_account(state, "ghost");
    EXPECT_EQ(state.config.lock()->settings.active_codex, "");
    EXPECT_EQ(config_events(harness), 1u);
}

} // namespace
} // namespace velmora
