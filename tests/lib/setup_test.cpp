/*
 * Checks what start-up sets up and how the self-test variables are read. It covers whether the
 * main window is hidden and how it is titled, and the tokens, search path and event counter left
 * in the shared state. It also covers how the two self-test variables are split. Each table row
 * pairs an input with the exact outcome that start-up or the parser must give.
 */
#include "core_app.h"
#include "lib/selftest_env.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::CoreApp;

TEST(Setup, TheWindowIsHiddenOrMarkedAsATestCopy)
{
    struct Case {
        char const* name;
        std::optional<char const*> headless;
        bool hidden;
        std::string title;
    };
    // Any value of VELMORA_HEADLESS, even "0" or empty, hides the window. Only an unset variable
    // shows it, and then the title is marked as a test copy.
    Case const cases[] = {
        { "a test data folder", std::nullopt, false, "Velmora — TEST COPY" },
        { "headless, even when set to 0", "0", true, "Velmora" },
        { "headless with an empty value", "", true, "Velmora" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        CoreApp core;
        // The loop never clears the variable once it is set, so the row that leaves it unset has
        // to come first.
        if (row.headless)
            ::setenv("VELMORA_HEADLESS", *row.headless, 1);
        core.start();
        auto window = core.app().backend().window("main");
        ASSERT_TRUE(window);
        EXPECT_EQ(window->hidden, row.hidden);
        EXPECT_EQ(window->title, row.title);
    }
}

TEST(Setup, StartsWithFreshTokensAndTheLoginShellsSearchPath)
{
    CoreApp core;
    core.start();
    auto state = core.state();
    EXPECT_EQ(state->bridge_token.size(), 36u);
    EXPECT_EQ(state->fs_token.size(), 32u);
    // The two tokens must not share their first eight characters.
    EXPECT_NE(state->bridge_token.substr(0, 8), state->fs_token.substr(0, 8));
    EXPECT_TRUE(state->path_env.ends_with(core.home().string() + "/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"))
        << state->path_env;
    EXPECT_GT(state->next_event_id.load(), 1'600'000'000'000'000ull) << "epoch milliseconds times 1000";
    EXPECT_TRUE(std::filesystem::exists(state->exe_path));
    EXPECT_FALSE(std::filesystem::exists(core.data_dir() / "config.json")) << "start-up writes no configuration";
}

TEST(SelftestVariables, SplitAsTheSelfTestExpects)
{
    struct MessageCase {
        char const* value;
        std::optional<SelftestMessage> expected;
    };
    // A value splits at "|" into exactly team, agent and text. Fewer or more parts give nothing,
    // while empty parts are kept, so the text itself cannot hold a "|".
    MessageCase const messages[] = {
        { "t|a", std::nullopt },
        { "t", std::nullopt },
        { "t|a|hello", SelftestMessage { "t", "a", "hello" } },
        { "t|a|x|y", std::nullopt },
        { "t|a|", SelftestMessage { "t", "a", "" } },
        { "||", SelftestMessage { "", "", "" } },
    };
    for (auto const& row : messages) {
        SCOPED_TRACE(row.value);
        auto parsed = parse_selftest_message(row.value);
        ASSERT_EQ(parsed.has_value(), row.expected.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->team, row.expected->team);
            EXPECT_EQ(parsed->agent, row.expected->agent);
            EXPECT_EQ(parsed->text, row.expected->text);
        }
    }

    struct ApproveCase {
        char const* value;
        std::string decision;
        uint64_t wait_ms;
    };
    // The decision is the text before the first "@", and the wait is the digits after it, with one
    // leading "+" allowed. An empty, signed, non-numeric or overflowing wait (2^64 in one row), or
    // a second "@", gives a wait of 0 while the decision stays.
    ApproveCase const approvals[] = {
        { "allow@1500", "allow", 1500 },
        { "allow", "allow", 0 },
        { "deny@soon", "deny", 0 },
        { "@200", "", 200 },
        { "allow@+7", "allow", 7 },
        { "allow@++7", "allow", 0 },
        { "allow@-7", "allow", 0 },
        { "allow@", "allow", 0 },
        { "allow@18446744073709551616", "allow", 0 },
        { "a@1@2", "a", 0 },
    };
    for (auto const& row : approvals) {
        SCOPED_TRACE(row.value);
        auto parsed = parse_auto_approve(row.value);
        EXPECT_EQ(parsed.decision, row.decision);
        EXPECT_EQ(parsed.wait_ms, row.wait_ms);
    }
}

} // namespace
} // namespace velmora
